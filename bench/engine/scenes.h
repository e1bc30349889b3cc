// The benchmark configurations, applied alike to the engine and to the
// reference, with their I/O: a 2-channel input buffer and a 10-channel
// output buffer on which the five buses sit side by side.
#pragma once

#include "bench/engine/reference_engine.h"
#include "engine/kr_engine.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace scene {

struct Io {
    explicit Io(uint32_t frames, uint32_t outChannels = 10)
        : input(2 * size_t(frames)), output(outChannels * size_t(frames)) {
        in.mNumberBuffers = 1;
        in.mBuffers[0] = {2, uint32_t(input.size() * 4), input.data()};
        out.mNumberBuffers = 1;
        out.mBuffers[0] = {outChannels, uint32_t(output.size() * 4), output.data()};
    }
    // A 997 Hz sine with a little noise, around -12 dBFS, starting at frame offset.
    void fillSignal(uint64_t offset) {
        uint32_t noise = uint32_t(offset) * 2654435761u + 1;
        const uint32_t frames = uint32_t(input.size() / 2);
        for (uint32_t i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float n = (float(noise >> 8) / 16777216.0f - 0.5f) * 0.05f;
            const float s = 0.22f * std::sin(2.0 * M_PI * 997.0 * double(offset + i) / 48000.0);
            input[2 * i] = s + n;
            input[2 * i + 1] = 0.8f * s - n;
        }
    }
    std::vector<float> input, output;
    AudioBufferList in{}, out{};
};

// Gate, compressor, equaliser and pan go to the first `strips` strips; every
// strip feeds the buses in busMask.
struct Settings {
    float gate = 0, comp = 0, low = 0, mid = 0, high = 0, pan = 0;
    uint32_t busMask = 1;
    uint32_t strips = KR_STRIPS;
    bool limiters = false; // on every bus; the engine only, the reference has none
    float busGainDb = 0;   // every bus's fader; the engine only
    bool ducking = false;  // each strip lowered by the next one's key (a loop the engine allows)
};

// Everything flat, all strips into A1.
inline Settings idle() {
    return {};
}
// Every stage of every strip at work, all strips into all buses.
inline Settings full() {
    return {3, 5, 6, -3, 4, 0.3f, 0x1f};
}
// full() with every bus's limiter on: seven strips sum above full scale, so they work.
inline Settings fullLimited() {
    Settings s = full();
    s.limiters = true;
    return s;
}
// The same with the buses 12 dB down: under the ceiling, the limiters rest.
inline Settings fullLimitedResting() {
    Settings s = fullLimited();
    s.busGainDb = -12;
    return s;
}
// What a streamer runs: microphone, game and music strips with gate,
// compressor and equaliser, the rest flat, four buses live (A1, A2, B1, B2).
inline Settings streamer() {
    return {3, 5, 2, -2, 3, 0, 0x1b, 3};
}

// Full, with ducking on every strip.
inline Settings fullDucked() {
    Settings s = full();
    s.ducking = true;
    return s;
}

inline void apply(kr_engine* e, const Settings& s) {
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        const bool on = i < s.strips;
        kr_strip_set_gate(e, i, on ? s.gate : 0);
        kr_strip_set_comp(e, i, on ? s.comp : 0);
        kr_strip_set_eq(e, i, on ? s.low : 0, on ? s.mid : 0, on ? s.high : 0);
        kr_strip_set_pan(e, i, on ? s.pan : 0);
        kr_strip_set_channels(e, i, 0, 1);
        for (uint32_t b = 0; b < KR_BUSES; ++b) kr_strip_set_route(e, i, b, (s.busMask >> b) & 1);
        kr_strip_set_duck_by(e, i, s.ducking ? int32_t((i + 1) % KR_STRIPS) : -1);
    }
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        kr_bus_set_channels(e, b, int32_t(2 * b), int32_t(2 * b + 1));
        kr_bus_set_limiter(e, b, s.limiters, -1.0f);
        kr_bus_set_gain_db(e, b, s.busGainDb);
    }
}

inline void apply(ref::Engine& e, const Settings& s) {
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        auto& st = e.strips[i];
        const bool on = i < s.strips;
        st.gate = on ? s.gate : 0, st.comp = on ? s.comp : 0, st.pan = on ? s.pan : 0;
        st.eq_low_db = on ? s.low : 0, st.eq_mid_db = on ? s.mid : 0;
        st.eq_high_db = on ? s.high : 0;
        st.channel_left = 0, st.channel_right = 1;
        for (int b = 0; b < KR_BUSES; ++b) st.route[b] = (s.busMask >> b) & 1;
        st.duck_by = s.ducking ? int((i + 1) % KR_STRIPS) : -1;
    }
    for (int b = 0; b < KR_BUSES; ++b)
        e.buses[b].channel_left = 2 * b, e.buses[b].channel_right = 2 * b + 1;
}

} // namespace scene
