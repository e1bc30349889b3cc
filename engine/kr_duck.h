// Ducking: a strip lowered while another strip's key is above a threshold.
// The key is the keying strip after its gate and compressor and before its
// fader; a muted keying strip keys nothing. Every key of a chunk is taken
// before any strip is lowered, so keys never depend on one another and a
// loop of keys cannot feed back. [rt] only.
#pragma once

#ifndef KR_ISA
#error "hot engine code is built once per instruction set; see engine/CMakeLists.txt"
#endif

#include "engine/kr_chain.h"

namespace kr::KR_ISA {

// Who keys whom this chunk.
struct DuckPlan {
    int32_t key[KR_STRIPS]; // the strip whose key lowers strip i; -1 for none
    bool keys[KR_STRIPS];   // strip i's key is wanted
    bool lowers[KR_STRIPS]; // strip i is keyed, or still on its way back up
    bool any;
};

// Reads the strips' settings; a strip that is no longer lowered reports 0 dB.
DuckPlan planDucking(kr_engine* e);

// The key of strip index for every frame: the larger magnitude of its sides.
void writeKey(kr_engine* e, uint32_t index, const float* l, const float* r, uint32_t n);

// Lowers strip index's l / r by its key's envelope and reports the reduction.
void duck(kr_engine* e, uint32_t index, const DuckPlan& plan, const ChunkConstants& c, float* l,
          float* r, uint32_t n);

} // namespace kr::KR_ISA
