// One chunk of at most 8192 frames: the seven strips into the five buses,
// then the buses into the outputs and, while loudness is on, its ring. The
// portable copy runs the strips one after another; the x86-64-v3 copy runs
// the fronts of up to four strips side by side in vector lanes and the rest
// strip by strip, so the sends still reach the buses in strip order. With
// ducking, every strip's dynamics and key come first and the ducked rest
// after, still in strip order.
#include "engine/kr_duck.h"
#include "engine/kr_rings.h"
#include "engine/kr_stages.h"
#if defined(KR_LANES)
#include "engine/kr_lanes.h"
#endif

#include <cstring>

namespace kr::KR_ISA {

namespace {

bool soloAnywhere(const kr_engine* e) {
    bool any = false;
    for (const auto& s : e->strips) any = any || s.solo.load(relaxed) != 0;
    return any;
}

void clearBuses(kr_engine* e, uint32_t n) {
    for (auto& b : e->buses) {
        std::memset(b.left, 0, n * sizeof(float));
        std::memset(b.right, 0, n * sizeof(float));
    }
}

// Ducking's second half over the strips' own chunk buffers.
void duckedOutputs(kr_engine* e, const DuckPlan& duckPlan, const ChunkConstants& c, uint32_t n,
                   bool anySolo) {
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        if (duckPlan.lowers[i]) duck(e, i, duckPlan, c, e->strip_left[i], e->strip_right[i], n);
        stripOutput(e, e->strips[i], c, e->strip_left[i], e->strip_right[i], n, anySolo);
    }
}

#if defined(KR_LANES)
void runStrips(kr_engine* e, const AudioBufferList* in, const ChunkConstants& c, uint32_t start,
               uint32_t n, bool anySolo, const DuckPlan& duckPlan) {
    FrontPlan plans[KR_STRIPS];
    LaneStrip lanes[KR_STRIPS];
    int count = 0;
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        stripInput(e, i, in, start, n, e->strip_left[i], e->strip_right[i]);
        plans[i] = planFront(e->strips[i], c);
        if (plans[i].needed())
            lanes[count++] = {&e->strips[i],     &plans[i],       e->strip_left[i],
                              e->strip_right[i], e->strip_env[i], 1.0f};
    }
    // Groups of up to four in strip order; a strip alone runs its own front.
    for (int g = 0; g < count; g += kLaneStrips) {
        const int size = count - g < kLaneStrips ? count - g : kLaneStrips;
        if (size == 1) {
            LaneStrip& one = lanes[g];
            one.lowest = runFront(*one.strip, *one.plan, one.left, one.right, n, one.env);
        } else {
            runFrontLanes(e, lanes + g, size, c, n);
        }
    }
    float lowest[KR_STRIPS];
    for (float& v : lowest) v = 1.0f;
    for (int k = 0; k < count; ++k) {
        flushEqualiser(*lanes[k].strip, lanes[k].plan->bands, lanes[k].plan->active);
        lowest[lanes[k].strip - e->strips] = lanes[k].lowest;
    }
    if (!duckPlan.any) {
        for (uint32_t i = 0; i < KR_STRIPS; ++i)
            finishStrip(e, e->strips[i], plans[i], c, e->strip_left[i], e->strip_right[i],
                        e->strip_env[i], n, lowest[i], anySolo);
        return;
    }
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        stripDynamics(e, e->strips[i], plans[i], e->strip_left[i], e->strip_right[i],
                      e->strip_env[i], n, lowest[i]);
        if (duckPlan.keys[i]) writeKey(e, i, e->strip_left[i], e->strip_right[i], n);
    }
    duckedOutputs(e, duckPlan, c, n, anySolo);
}
#else
void runStrips(kr_engine* e, const AudioBufferList* in, const ChunkConstants& c, uint32_t start,
               uint32_t n, bool anySolo, const DuckPlan& duckPlan) {
    if (!duckPlan.any) {
        for (uint32_t i = 0; i < KR_STRIPS; ++i) {
            stripInput(e, i, in, start, n, e->work_left, e->work_right);
            processStrip(e, i, c, n, anySolo, e->work_left, e->work_right, e->scratch.level);
        }
        return;
    }
    // Each strip keeps its own chunk until every key is known.
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        Strip& s = e->strips[i];
        float* l = e->strip_left[i];
        float* r = e->strip_right[i];
        stripInput(e, i, in, start, n, l, r);
        const FrontPlan p = planFront(s, c);
        float lowest = 1.0f;
        if (p.needed()) {
            lowest = runFront(s, p, l, r, n, e->strip_env[i]);
            flushEqualiser(s, p.bands, p.active);
        }
        stripDynamics(e, s, p, l, r, e->strip_env[i], n, lowest);
        if (duckPlan.keys[i]) writeKey(e, i, l, r, n);
    }
    duckedOutputs(e, duckPlan, c, n, anySolo);
}
#endif

} // namespace

void processChunk(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t start,
                  uint32_t n) {
    const ChunkConstants c = chunkConstants(e->sample_rate.load(relaxed), n);
    playerFlushCheck(e);
    const bool anySolo = soloAnywhere(e);
    clearBuses(e, n);
    runStrips(e, in, c, start, n, anySolo, planDucking(e));
    for (uint32_t b = 0; b < KR_BUSES; ++b) processBus(e, b, c, out, start, n);
    if (e->loud_enabled.load(relaxed)) loudnessWrite(e, n);
}

} // namespace kr::KR_ISA
