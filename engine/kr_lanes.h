// Fronts of several strips side by side: the copy built for AVX2 and FMA
// runs gate, equaliser and compressor detector of up to four strips in the
// lanes of one vector, left and right of each next to each other. Strips are
// independent until their sends, so nothing changes but how many recurrences
// the processor has in flight. [rt]
#pragma once

#include "engine/kr_front.h"

namespace kr::KR_ISA {

constexpr int kLaneStrips = 4;

// One strip of a group: its plan, its chunk and what the front found.
struct LaneStrip {
    Strip* strip;
    const FrontPlan* plan;
    float* left;
    float* right;
    float* env;
    float lowest; // lowest gate gain of the chunk, out
};

// Runs the fronts of group[0..count), count 2 to 4, over n frames.
void runFrontLanes(kr_engine* e, LaneStrip* group, int count, const ChunkConstants& c, uint32_t n);

} // namespace kr::KR_ISA
