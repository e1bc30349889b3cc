// What every compiled copy of the hot code shares: the chunk's constants,
// the equaliser's coefficients and channel lookup. [rt] only.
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
    float duckAttack;  // frames, 10 ms
    float duckRelease; // frames, 400 ms
    int32_t duckHold;  // frames, 150 ms
    double rate;
    double lowAngle, midAngle, highAngle;
};

ChunkConstants chunkConstants(double sampleRate, uint32_t n);

// Equaliser: refreshes the coefficients when gains or rate changed and lists
// the bands that are not at 0 dB (they alone are filtered); returns their count.
int prepareEqualiser(Strip& s, const ChunkConstants& c, int active[3]);
// Zeroes the listed bands' filter memories that fell below 1e-25 or are not finite.
void flushEqualiser(Strip& s, int count, const int active[3]);

// Locates flat channel k in list; null when it does not exist or its buffer
// is not usable up to frame end. stride gets the buffer's channel count.
float* channelData(const AudioBufferList* list, int32_t k, uint32_t end, uint32_t* stride);

} // namespace kr
