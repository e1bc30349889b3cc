// A mono signal through the noise suppressor in cycles of a given length,
// the same signal on both sides, as the speech tests and the bench run it.
#pragma once

#include "audio/denoise/noise_suppressor.h"

#include <algorithm>
#include <vector>

namespace speech {

struct Suppressed {
    bool prepared = false;
    std::vector<float> left, right;
    size_t latency = 0; // frames the output is late
};

inline Suppressed suppressed(const std::vector<float>& x, denoise::Strength strength,
                             uint32_t cycle, double rate) {
    denoise::NoiseSuppressor ns;
    Suppressed out;
    out.prepared = ns.prepare(rate);
    ns.setStrength(strength);
    out.left = x;
    out.right = x;
    for (size_t at = 0; at < x.size(); at += cycle) {
        const auto n = uint32_t(std::min<size_t>(cycle, x.size() - at));
        ns.process(out.left.data() + at, out.right.data() + at, n);
    }
    out.latency = strength == denoise::Strength::off ? 0 : ns.latencyFrames();
    return out;
}

} // namespace speech
