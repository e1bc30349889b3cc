// Gate and compressor. Their detectors are serial per frame; everything else
// (the compressor's gain law, applying the gains) runs as separate block
// passes so it vectorises. The exponential smoothing factors are constant per
// chunk and are taken from the chunk constants.
#include "engine/kr_chain.h"
#include "engine/kr_fastmath.h"

#include <cmath>

using kr::relaxed;

namespace kr {

namespace {

inline float absMax(float a, float b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    return a > b ? a : b;
}

void applyGains(float* __restrict l, float* __restrict r, const float* __restrict g, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        l[i] *= g[i];
        r[i] *= g[i];
    }
}

} // namespace

float gate(Strip& s, const ChunkConstants& c, float amount, float* l, float* r, uint32_t n,
           Scratch& scratch) {
    if (!(amount > 0.05f)) {
        s.gate_gain = 1.0f;
        s.gate_hold = 0;
        return 1.0f;
    }
    const float threshold = std::pow(10.0f, amount * 0.25f - 3.5f);
    const float openStep = 1.0f - c.gateAttack;
    const float closeStep = 1.0f - c.gateRelease;
    float g = s.gate_gain;
    int32_t hold = s.gate_hold;
    float lowest = 1.0f;
    float* gains = scratch.gain;
    for (uint32_t i = 0; i < n; ++i) {
        float target = 0.0f;
        if (absMax(l[i], r[i]) > threshold) {
            hold = c.gateHold;
            target = 1.0f;
        } else if (hold > 0) {
            --hold;
            target = 1.0f;
        }
        g = g + (target > g ? openStep : closeStep) * (target - g);
        gains[i] = g;
        lowest = g < lowest ? g : lowest;
    }
    s.gate_gain = g;
    s.gate_hold = hold;
    if (lowest < 1.0f) applyGains(l, r, gains, n); // all gains 1 leave the signal as it is
    return lowest;
}

float compress(Strip& s, const ChunkConstants& c, float v, float* l, float* r, uint32_t n,
               Scratch& scratch) {
    if (!(v > 0.05f)) {
        s.comp_envelope = 0.0f;
        return 1.0f;
    }
    const float offset = 2.4f * v;
    const float slope = 1.0f / (v * -0.5f - 1.0f) + 1.0f;
    const float makeUp = 1.44f * v * slope;

    // Level detector: the only serial part.
    float e = s.comp_envelope;
    float* env = scratch.level;
    for (uint32_t i = 0; i < n; ++i) {
        const float p = absMax(l[i], r[i]);
        e = (e - p) * (p > e ? c.compAttack : c.compRelease) + p;
        env[i] = e;
    }
    s.comp_envelope = e < 1e-12f ? 0.0f : e;

    // Gain law. Below the threshold the gain is the make-up alone.
    const float quiet = std::pow(10.0f, makeUp * 0.05f);
    float* gains = scratch.gain;
    float maxOver = 0.0f;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 vOffset = _mm_set1_ps(offset), vSlope = _mm_set1_ps(slope);
    const __m128 vMakeUp = _mm_set1_ps(makeUp), vQuiet = _mm_set1_ps(quiet);
    const __m128 zero = _mm_setzero_ps();
    __m128 vMax = zero;
    for (; i + 4 <= n; i += 4) {
        const __m128 level = _mm_add_ps(
            _mm_mul_ps(_mm_set1_ps(20.0f),
                       fast::log10(_mm_add_ps(_mm_loadu_ps(env + i), _mm_set1_ps(1e-9f)))),
            vOffset);
        const __m128 above = _mm_cmpgt_ps(level, zero);
        const __m128 over = _mm_and_ps(above, _mm_mul_ps(level, vSlope));
        vMax = _mm_max_ps(vMax, over);
        const __m128 loud = fast::exp10(_mm_mul_ps(_mm_sub_ps(vMakeUp, over), _mm_set1_ps(0.05f)));
        _mm_storeu_ps(gains + i, _mm_or_ps(_mm_and_ps(above, loud), _mm_andnot_ps(above, vQuiet)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, vMax);
    for (float m : lanes) maxOver = m > maxOver ? m : maxOver;
#endif
    for (; i < n; ++i) {
        const float level = 20.0f * std::log10(env[i] + 1e-9f) + offset;
        const float over = level > 0.0f ? level * slope : 0.0f;
        maxOver = over > maxOver ? over : maxOver;
        gains[i] = level > 0.0f ? std::pow(10.0f, (makeUp - over) * 0.05f) : quiet;
    }
    applyGains(l, r, gains, n);
    // The deepest reduction belongs to the largest overshoot: 10^(-x/20) falls with x.
    return maxOver > 0.0f ? std::pow(10.0f, maxOver * -0.05f) : 1.0f;
}

} // namespace kr
