// The per-frame front of the strip chain: gate, equaliser and the
// compressor's level detector fused into one pass over the chunk. Each of the
// three is a serial recurrence; run side by side, the processor overlaps
// them instead of waiting on one after the other. [rt]
#pragma once

#ifndef KR_ISA
#error "hot engine code is built once per instruction set; see engine/CMakeLists.txt"
#endif

#include "engine/kr_chain.h"

namespace kr::KR_ISA {

struct GateParams {
    float threshold, openStep, closeStep;
    int32_t hold;
};

struct CompParams {
    float attack, release;
};

// What a strip's front runs this chunk.
struct FrontPlan {
    bool gateOn = false;
    GateParams gate{};
    int bands = 0; // equaliser bands not at 0 dB, listed in active
    int active[3] = {};
    bool compOn = false;
    CompParams comp{};
    float compAmount = 0;
    bool needed() const { return gateOn || bands > 0 || compOn; }
};

// Reads the strip's settings, resets the state of the stages that are off
// and refreshes the equaliser's coefficients.
FrontPlan planFront(Strip& s, const ChunkConstants& c);

// Runs the planned stages over l / r in place; with the compressor on, the
// detector's value after every frame lands in env. Returns the lowest gate
// gain of the chunk, 1 with the gate off.
float runFront(Strip& s, const FrontPlan& p, float* l, float* r, uint32_t n, float* env);

} // namespace kr::KR_ISA
