// The compiler's vector types at the width of this copy of the hot code:
// four lanes in the portable copy, eight where the copy is built for AVX.
// Code written once on them serves both. [rt]
#pragma once

#ifndef KR_ISA
#error "hot engine code is built once per instruction set; see engine/CMakeLists.txt"
#endif

#include <cstdint>

namespace kr::KR_ISA::fast {

#if defined(__AVX__)
constexpr uint32_t kLanes = 8;
#else
constexpr uint32_t kLanes = 4;
#endif
using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = int32_t __attribute__((vector_size(4 * kLanes)));
using Bits = uint32_t __attribute__((vector_size(4 * kLanes)));

inline Floats splat(float v) {
    return Floats{} + v;
}
inline Ints splat(int32_t v) {
    return Ints{} + v;
}
inline Floats load(const float* p) {
    Floats v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Floats v) {
    __builtin_memcpy(p, &v, sizeof v);
}

} // namespace kr::KR_ISA::fast
