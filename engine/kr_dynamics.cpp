// The compressor's gain law over a chunk whose detector values the front pass
// left in env: level in dB over the threshold, slope, make-up, applied to both
// sides. It runs four frames at a time.
#include "engine/kr_chain.h"
#include "engine/kr_fastmath.h"

#include <cmath>

namespace kr {

namespace {

void applyGains(float* __restrict l, float* __restrict r, const float* __restrict g, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        l[i] *= g[i];
        r[i] *= g[i];
    }
}

} // namespace

float compressorGains(float v, const float* env, float* l, float* r, uint32_t n, Scratch& scratch) {
    const float offset = 2.4f * v;
    const float slope = 1.0f / (v * -0.5f - 1.0f) + 1.0f;
    const float makeUp = 1.44f * v * slope;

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
