// Four-lane log10 and exp10 for the compressor's gain law, within a few
// float ulps of the library functions over the ranges the law uses
// (arguments of log10 from 1e-9 up, results of exp10 from 1e-37 to 1e38).
// Cody-Waite range reduction keeps the error independent of the exponent. [rt]
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kr::fast {

// log10 of positive normal numbers.
inline __m128 log10(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
    // Centre the mantissa on 1: [sqrt(1/2), sqrt(2)).
    const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(big)); // big lanes are -1
    const __m128 e = _mm_cvtepi32_ps(exponent);

    // ln(m) = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_set1_ps(1.0f / 9.0f);
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 7.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 5.0f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f / 3.0f));
    p = _mm_mul_ps(_mm_mul_ps(p, t2), t);
    const __m128 lnm = _mm_add_ps(_mm_add_ps(t, t), _mm_add_ps(p, p));

    // ln x = e ln2 + ln m, with ln2 split so that e * hi is exact.
    const __m128 ln = _mm_add_ps(_mm_mul_ps(e, _mm_set1_ps(0.693115234375f)),
                                 _mm_add_ps(lnm, _mm_mul_ps(e, _mm_set1_ps(3.19461833e-05f))));
    return _mm_mul_ps(ln, _mm_set1_ps(0.434294492f));
}

// 10^y for y in [-37.9, 38]; arguments outside are clamped.
inline __m128 exp10(__m128 y) {
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-37.9f)), _mm_set1_ps(38.0f));
    // y = n log10(2) + r, |r| <= log10(2) / 2
    const __m128 nf = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(y, _mm_set1_ps(3.32192802f))));
    __m128 r = _mm_sub_ps(y, _mm_mul_ps(nf, _mm_set1_ps(0.301025390625f)));
    r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(4.60503907e-06f)));
    const __m128 z = _mm_mul_ps(r, _mm_set1_ps(2.30258512f)); // |z| < 0.35

    // e^z, Taylor to the 7th power: truncation below 6e-9.
    __m128 p = _mm_set1_ps(1.0f / 5040.0f);
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f / 720.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f / 120.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f / 24.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f / 6.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(0.5f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f));

    const __m128i n = _mm_cvtps_epi32(nf);
    const __m128 scale =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}

} // namespace kr::fast
#endif
