#include "engine/kr_duck.h"

#include <cmath>

namespace kr::KR_ISA {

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
    float* key = e->duck_key[index];
    for (uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(l[i]), b = std::fabs(r[i]);
        key[i] = a > b ? a : b;
    }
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
    float g = s.duck_gain;
    // Down over the attack and back over the release, at a constant rate in
    // dB; the way back is from wherever the gain is, should the depth have
    // been made smaller meanwhile.
    const float now = 20.0f * std::log10(g);
    const float travel = now < depth ? now : depth;
    const float down = std::pow(10.0f, depth * 0.05f / c.duckAttack);
    const float up = std::pow(10.0f, travel * -0.05f / c.duckRelease);
    int32_t hold = s.duck_hold;
    float lowest = g;
    auto frames = [&](uint32_t from, uint32_t to) {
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
        int32_t last = -1;
        if (key)
            for (uint32_t j = 0; j < kBlock; ++j) last = key[i + j] > threshold ? int32_t(j) : last;
        if (g == floor && hold >= int32_t(kBlock)) {
            hold = last >= 0 ? c.duckHold - int32_t(kBlock - 1) + last : hold - int32_t(kBlock);
            for (uint32_t j = i; j < i + kBlock; ++j) {
                l[j] *= g;
                r[j] *= g;
            }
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
