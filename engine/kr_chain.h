// The per-chunk strip and bus stages. [rt] only.
#pragma once

#include "engine/kr_state.h"

namespace kr {

// Constants of one chunk, derived from the rate as a 32-bit float.
struct ChunkConstants {
    float meterDecay;  // exp(n / (fs * -0.25))
    float gateAttack;  // exp(-1 / (0.001 fs))
    float gateRelease; // exp(-1 / (0.06 fs))
    int32_t gateHold;  // frames, 80 ms
    float compAttack;  // exp(-1 / (0.005 fs))
    float compRelease; // exp(-1 / (0.15 fs))
    double rate;
    double lowAngle, midAngle, highAngle;
};

ChunkConstants chunkConstants(double sampleRate, uint32_t n);

// Mono fold, dynamics, equaliser, gain and pan, meters, sends of strip s on
// the chunk in e->work_left / work_right.
void processStrip(kr_engine* e, Strip& s, const ChunkConstants& c, uint32_t n, bool anySolo);

// Equaliser: refreshes the coefficients when gains or rate changed and lists
// the bands that are not at 0 dB (they alone are filtered); returns their count.
int prepareEqualiser(Strip& s, const ChunkConstants& c, int active[3]);
// Zeroes the listed bands' filter memories that fell below 1e-25 or are not finite.
void flushEqualiser(Strip& s, int count, const int active[3]);

// Applies the compressor of amount v given its detector values env; returns
// the lowest gain of its gain computer (make-up not counted).
float compressorGains(float v, const float* env, float* l, float* r, uint32_t n, Scratch& scratch);

// Bus b's gain, mono, clip, meters, outputs and recorder feed.
void processBus(kr_engine* e, uint32_t b, const ChunkConstants& c, AudioBufferList* out,
                uint32_t start, uint32_t n);

// Locates flat channel k in list; null when it does not exist or its buffer
// is not usable up to frame end. stride gets the buffer's channel count.
float* channelData(const AudioBufferList* list, int32_t k, uint32_t end, uint32_t* stride);

} // namespace kr
