#include "engine/kr_duck.h"
#include "engine/kr_simd.h"

#include <cmath>

namespace kr::KR_ISA {

namespace {

// The last of count frames whose key is above the threshold, or -1; a vector of frames at a time.
int32_t lastAbove(const float* key, float threshold, uint32_t count) {
    using namespace fast;
    Ints index;
    for (uint32_t k = 0; k < kLanes; ++k) index[k] = int32_t(k);
    Ints last = splat(-1);
    for (uint32_t j = 0; j < count; j += kLanes) {
        const Ints above = load(key + j) > splat(threshold);
        last = above ? index : last;
        index = index + int32_t(kLanes);
    }
    int32_t m = -1;
    for (uint32_t k = 0; k < kLanes; ++k) m = last[k] > m ? last[k] : m;
    return m;
}

// count is a whole number of vectors.
void scale(float* l, float* r, float g, uint32_t count) {
    using namespace fast;
    const Floats v = splat(g);
    for (uint32_t j = 0; j < count; j += kLanes) {
        store(l + j, load(l + j) * v);
        store(r + j, load(r + j) * v);
    }
}

void peaks(float* __restrict key, const float* __restrict l, const float* __restrict r,
           uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(l[i]), b = std::fabs(r[i]);
        key[i] = a > b ? a : b;
    }
}

} // namespace

DuckPlan planDucking(kr_engine* e) {
    DuckPlan p;
    p.any = false;
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        p.key[i] = -1;
        p.keys[i] = false;
    }
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        const int32_t k = e->strips[i].duck_by.load(relaxed);
        if (k < 0 || k >= KR_STRIPS || uint32_t(k) == i) continue;
        if (e->strips[k].mute.load(relaxed) != 0) continue;
        p.key[i] = k;
        p.keys[k] = true;
    }
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        Strip& s = e->strips[i];
        p.lowers[i] = p.key[i] >= 0 || s.duck_gain < 1.0f;
        p.any = p.any || p.lowers[i];
        if (!p.lowers[i]) s.duck_reduction_db.store(0.0f, relaxed);
    }
    return p;
}

void writeKey(kr_engine* e, uint32_t index, const float* l, const float* r, uint32_t n) {
    peaks(e->duck_key[index], l, r, n);
}

void duck(kr_engine* e, uint32_t index, const DuckPlan& plan, const ChunkConstants& c, float* l,
          float* r, uint32_t n) {
    Strip& s = e->strips[index];
    const float* key = plan.key[index] >= 0 ? e->duck_key[plan.key[index]] : nullptr;
    float depth = s.duck_db.load(relaxed);
    depth = depth < 0.0f ? depth : 0.0f; // NaN too
    depth = depth > -40.0f ? depth : -40.0f;
    const float floor = std::pow(10.0f, depth * 0.05f);
    const float threshold = std::pow(10.0f, s.duck_threshold_db.load(relaxed) * 0.05f);
    const float start = s.duck_gain;
    float g = start;
    // Down over the attack and back over the release, at a constant rate in
    // dB; the way back is from wherever the gain was at the chunk's start,
    // should the depth have been made smaller meanwhile. Settled chunks never
    // need the rates, so they are worked out on the first frame that moves.
    float down = 0.0f, up = 0.0f;
    bool rates = false;
    int32_t hold = s.duck_hold;
    float lowest = g;
    auto frames = [&](uint32_t from, uint32_t to) {
        if (!rates && from < to) {
            const float now = 20.0f * std::log10(start);
            const float travel = now < depth ? now : depth;
            down = std::pow(10.0f, depth * 0.05f / c.duckAttack);
            up = std::pow(10.0f, travel * -0.05f / c.duckRelease);
            rates = true;
        }
        for (uint32_t i = from; i < to; ++i) {
            const float level = key ? key[i] : 0.0f;
            bool on = true;
            if (level > threshold)
                hold = c.duckHold;
            else if (hold > 0)
                --hold;
            else
                on = false;
            const float target = on ? floor : 1.0f;
            if (g > target) {
                const float next = g * down;
                g = next > target ? next : target;
            } else {
                const float next = g * up;
                g = next < target ? next : target;
            }
            l[i] *= g;
            r[i] *= g;
            lowest = g < lowest ? g : lowest;
        }
    };
    // Most blocks find the gain settled, held down or at rest, and stay so
    // throughout; those are one plain scaling, with the same result as frame
    // by frame. The hold is longer than a block at every rate.
    constexpr uint32_t kBlock = 16;
    uint32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const int32_t last = key ? lastAbove(key + i, threshold, kBlock) : -1;
        if (g == floor && hold >= int32_t(kBlock)) {
            hold = last >= 0 ? c.duckHold - int32_t(kBlock - 1) + last : hold - int32_t(kBlock);
            scale(l + i, r + i, g, kBlock);
        } else if (g == 1.0f && hold == 0 && last < 0) {
        } else {
            frames(i, i + kBlock);
        }
    }
    frames(i, n);
    s.duck_gain = g;
    s.duck_hold = hold;
    s.duck_reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(lowest) : 0.0f, relaxed);
}

} // namespace kr::KR_ISA
