// The per-frame front of the strip chain: gate, equaliser and the
// compressor's level detector fused into one pass over the chunk. Each of the
// three is a serial recurrence; run side by side, the processor overlaps
// them instead of waiting on one after the other. The arithmetic per frame
// is exactly that of the stages run one after another. [rt]
#pragma once

#include "engine/kr_chain.h"

namespace kr {

struct GateParams {
    float threshold, openStep, closeStep;
    int32_t hold;
};

struct CompParams {
    float attack, release;
};

struct FrontResult {
    float gateLowest; // lowest gate gain of the chunk, 1 with the gate off
};

// Runs the enabled stages over l/r in place; with comp the detector's value
// after every frame lands in env.
FrontResult runFront(Strip& s, const GateParams* gate, int bands, const int* active,
                     const CompParams* comp, float* l, float* r, uint32_t n, float* env);

} // namespace kr
