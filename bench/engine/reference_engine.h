// A straightforward scalar mixer with the engine's formulas, written as they
// read: exponentials, log10 and pow per frame, one stage after another. It is
// the yardstick the engine's speed is measured against and the oracle its
// results are compared with. Not for real-time use.
#pragma once

#include "engine/kr_engine.h"

#include <vector>

namespace ref {

struct Strip {
    float gain_db = 0, pan = 0, eq_low_db = 0, eq_mid_db = 0, eq_high_db = 0, comp = 0, gate = 0;
    int mute = 0, solo = 0, mono = 0;
    int route[KR_BUSES] = {};
    int channel_left = -1, channel_right = -1;
    float meter_left = 0, meter_right = 0, reduction_db = 0;
    float applied_gain_left = 0, applied_gain_right = 0;
    float send_level[KR_BUSES] = {};
    float eq_applied[3] = {1000, 1000, 1000};
    double eq_applied_rate = 0;
    double eq_coef[3][5] = {};
    double eq_state[3][2][2] = {};
    float comp_envelope = 0, gate_gain = 1;
    int gate_hold = 0;
    int duck_by = -1;
    float duck_db = -12, duck_threshold_db = -40, duck_reduction_db = 0, duck_gain = 1;
    int duck_hold = 0;
};

struct Bus {
    float gain_db = 0;
    int mute = 0, mono = 0;
    int channel_left = -1, channel_right = -1;
    float meter_left = 0, meter_right = 0, applied_gain = 1;
    std::vector<float> left = std::vector<float>(KR_CHUNK), right = std::vector<float>(KR_CHUNK);
};

class Engine {
public:
    double sample_rate = 48000;
    Strip strips[KR_STRIPS];
    Bus buses[KR_BUSES];

    // Same contract as kr_process, without the rings (strip 5 is silent).
    void process(const AudioBufferList* in, AudioBufferList* out, unsigned frames);

private:
    void chunk(const AudioBufferList* in, AudioBufferList* out, unsigned start, unsigned n);
    // Gate, equaliser and compressor on strip i's chunk; then ducking; then
    // fader, pan, meters and sends.
    void front(Strip& s, float* L, float* R, unsigned n);
    void duck(Strip& s, const float* key, float* L, float* R, unsigned n);
    void back(Strip& s, float* L, float* R, unsigned n, bool anySolo);
    void bus(Bus& b, AudioBufferList* out, unsigned start, unsigned n);

    using Chunks = std::vector<std::vector<float>>;
    Chunks m_left = Chunks(KR_STRIPS, std::vector<float>(KR_CHUNK));
    Chunks m_right = Chunks(KR_STRIPS, std::vector<float>(KR_CHUNK));
    Chunks m_key = Chunks(KR_STRIPS, std::vector<float>(KR_CHUNK));
    float m_fs = 0, m_z = 0;
};

} // namespace ref
