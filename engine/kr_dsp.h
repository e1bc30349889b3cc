// Block helpers of the real-time path: ramps, peaks, sums. Each keeps the
// per-sample arithmetic of the plain formula so results stay bit-identical;
// the loops are written so the compiler can vectorise them. [rt]
#pragma once

#include "engine/kr_simd.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifndef KR_ISA
#error "hot engine code is built once per instruction set; see engine/CMakeLists.txt"
#endif

namespace kr::KR_ISA {

// Largest absolute sample of x[0..n), 0 for n = 0.
inline float peakAbs(const float* x, uint32_t n) {
    uint32_t i = 0;
    float m = 0.0f;
#if defined(__AVX__)
    using fast::Floats;
    const fast::Ints mask = fast::splat(int32_t(0x7fffffff));
    auto magnitude = [&](const float* p) {
        return reinterpret_cast<Floats>(reinterpret_cast<fast::Ints>(fast::load(p)) & mask);
    };
    Floats m0 = fast::splat(0.0f), m1 = m0;
    for (; i + 16 <= n; i += 16) {
        const Floats a = magnitude(x + i), b = magnitude(x + i + 8);
        m0 = m0 > a ? m0 : a;
        m1 = m1 > b ? m1 : b;
    }
    m0 = m0 > m1 ? m0 : m1;
    for (uint32_t k = 0; k < fast::kLanes; ++k) m = m0[k] > m ? m0[k] : m;
#elif defined(__SSE2__)
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        m0 = _mm_max_ps(m0, _mm_and_ps(_mm_loadu_ps(x + i), mask));
        m1 = _mm_max_ps(m1, _mm_and_ps(_mm_loadu_ps(x + i + 4), mask));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(m0, m1));
    for (float v : lanes) m = v > m ? v : m;
#endif
    for (; i < n; ++i) {
        const float v = x[i] < 0 ? -x[i] : x[i];
        m = v > m ? v : m;
    }
    return m;
}

// Peak meter ballistics: jump to a higher peak, otherwise decay by z and
// flush below 1e-6.
inline float meterStep(float meter, float peak, float z) {
    const float decayed = meter * z;
    if (decayed < peak) return peak;
    return decayed < 1e-6f ? 0.0f : decayed;
}

// Chunk ramp from p to g: sample i gets p + d * (i + 1), d = (g - p) * (1 / n);
// the last sample gets g exactly.
struct Ramp {
    float p, d, g;
    Ramp(float from, float to, uint32_t n) : p(from), d((to - from) * (1.0f / float(n))), g(to) {}
    bool flat() const { return p == g; }
    float at(uint32_t i) const { return p + d * float(i + 1); }
};

// x *= ramp
inline void applyRamp(float* x, uint32_t n, const Ramp& r) {
    if (r.flat()) {
        if (r.g == 1.0f) return;
        for (uint32_t i = 0; i < n; ++i) x[i] *= r.g;
        return;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) x[i] *= r.at(i);
    x[n - 1] *= r.g;
}

// dst += src
inline void addInto(float* __restrict dst, const float* __restrict src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dst[i] += src[i];
}

// dst += src * ramp
inline void addRamped(float* __restrict dst, const float* __restrict src, uint32_t n,
                      const Ramp& r) {
    for (uint32_t i = 0; i + 1 < n; ++i) dst[i] += src[i] * r.at(i);
    dst[n - 1] += src[n - 1] * r.g;
}

} // namespace kr::KR_ISA
