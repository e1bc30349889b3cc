// Vector log10 and exp10 for the compressor's gain law, within a few float
// ulps of the library functions over the ranges the law uses (arguments of
// log10 from 1e-9 up, results of exp10 from 1e-37 to 1e38). Cody-Waite range
// reduction keeps the error independent of the exponent. [rt]
#pragma once

#ifndef KR_ISA
#error "hot engine code is built once per instruction set; see engine/CMakeLists.txt"
#endif

#include "engine/kr_simd.h"

namespace kr::KR_ISA::fast {

// log10 of positive normal numbers.
inline Floats log10(Floats x) {
    const Ints bits = reinterpret_cast<Ints>(x);
    // A logical shift: a sign bit (a negative NaN) stays in the exponent as before.
    Ints exponent = reinterpret_cast<Ints>(reinterpret_cast<Bits>(bits) >> 23) - 127;
    Floats m = reinterpret_cast<Floats>((bits & 0x007fffff) | 0x3f800000);
    // Centre the mantissa on 1: [sqrt(1/2), sqrt(2)).
    const Ints big = m > splat(1.41421356f);
    m = big ? m * splat(0.5f) : m;
    exponent = exponent - big; // big lanes are -1
    const Floats e = __builtin_convertvector(exponent, Floats);

    // ln(m) = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172
    const Floats one = splat(1.0f);
    const Floats t = (m - one) / (m + one);
    const Floats t2 = t * t;
    Floats p = splat(1.0f / 9.0f);
    p = p * t2 + splat(1.0f / 7.0f);
    p = p * t2 + splat(1.0f / 5.0f);
    p = p * t2 + splat(1.0f / 3.0f);
    p = (p * t2) * t;
    const Floats lnm = (t + t) + (p + p);

    // ln x = e ln2 + ln m, with ln2 split so that e * hi is exact.
    const Floats ln = e * splat(0.693115234375f) + (lnm + e * splat(3.19461833e-05f));
    return ln * splat(0.434294492f);
}

// 10^y for y in [-37.9, 38]; arguments outside are clamped, a NaN gives 10^-37.9.
inline Floats exp10(Floats y) {
    y = y > splat(-37.9f) ? y : splat(-37.9f);
    y = y < splat(38.0f) ? y : splat(38.0f);
    // y = n log10(2) + r, |r| <= log10(2) / 2; adding and taking away 1.5 * 2^23
    // rounds to the nearest integer, ties to even.
    const Floats magic = splat(12582912.0f);
    const Floats nf = (y * splat(3.32192802f) + magic) - magic;
    Floats r = y - nf * splat(0.301025390625f);
    r = r - nf * splat(4.60503907e-06f);
    const Floats z = r * splat(2.30258512f); // |z| < 0.35

    // e^z, Taylor to the 7th power: truncation below 6e-9.
    Floats p = splat(1.0f / 5040.0f);
    p = p * z + splat(1.0f / 720.0f);
    p = p * z + splat(1.0f / 120.0f);
    p = p * z + splat(1.0f / 24.0f);
    p = p * z + splat(1.0f / 6.0f);
    p = p * z + splat(0.5f);
    p = p * z + splat(1.0f);
    p = p * z + splat(1.0f);

    const Ints n = __builtin_convertvector(nf, Ints);
    const Floats scale = reinterpret_cast<Floats>((n + 127) << 23);
    return p * scale;
}

} // namespace kr::KR_ISA::fast
