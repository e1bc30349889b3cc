// The compressor's gain law over a chunk whose detector values the front pass
// left in env: level in dB over the threshold, slope, make-up, applied to both
// sides. It runs a vector of frames at a time.
#include "engine/kr_fastmath.h"
#include "engine/kr_stages.h"

#include <cmath>

namespace kr::KR_ISA {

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
    {
        using namespace fast;
        const Floats vOffset = splat(offset), vSlope = splat(slope);
        const Floats vMakeUp = splat(makeUp), vQuiet = splat(quiet);
        const Floats zero = splat(0.0f);
        Floats vMax = zero;
        // Two passes, the logarithms and then the powers: each vector's chain
        // through both is too long for the processor to overlap enough
        // vectors, while half of it overlaps well.
        auto level = [&](Floats detector) {
            return splat(20.0f) * fast::log10(detector + splat(1e-9f)) + vOffset;
        };
        auto law = [&](Floats level) {
            const Ints above = level > zero;
            const Floats over = above ? level * vSlope : zero;
            vMax = vMax > over ? vMax : over;
            const Floats loud = fast::exp10((vMakeUp - over) * splat(0.05f));
            return above ? loud : vQuiet;
        };
        // The last few frames go through the same law, padded with silence,
        // so that every frame meets the same arithmetic on every path.
        const uint32_t whole = n - n % kLanes;
        uint32_t i = 0;
        for (; i < whole; i += kLanes) store(gains + i, level(load(env + i)));
        alignas(32) float tail[kLanes] = {};
        for (uint32_t k = 0; whole + k < n; ++k) tail[k] = env[whole + k];
        if (whole < n) store(tail, level(load(tail)));
        for (i = 0; i < whole; i += kLanes) store(gains + i, law(load(gains + i)));
        if (whole < n) store(gains + whole, law(load(tail)));
        for (uint32_t k = 0; k < kLanes; ++k) maxOver = vMax[k] > maxOver ? vMax[k] : maxOver;
    }
    applyGains(l, r, gains, n);
    // The deepest reduction belongs to the largest overshoot: 10^(-x/20) falls with x.
    return maxOver > 0.0f ? std::pow(10.0f, maxOver * -0.05f) : 1.0f;
}

} // namespace kr::KR_ISA
