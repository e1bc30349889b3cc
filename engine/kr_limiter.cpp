// A bus's true-peak limiter over a chunk. Each frame's peak is the largest of
// its samples and the three points a 4x interpolator puts between it and the
// next; the gain that keeps that peak at the ceiling is held as a sliding
// minimum over the attack window and the interpolator's span, released
// slowly, and smoothed by a moving average over the attack window. The audio
// is delayed so that the averaged gain has fully reached a peak's gain for
// every sample the peak is built from. Every stage runs a vector of frames
// at a time; only the release and the average carry a chain from vector to
// vector, one operation or two long.
#include "engine/kr_dsp.h"
#include "engine/kr_simd.h"
#include "engine/kr_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr::KR_ISA {

namespace {

using fast::Floats;
constexpr uint32_t kCentre = kLimiterTaps / 2; // frames from the newest tap back to the centre

void fill(float* p, uint32_t n, float v) {
    for (uint32_t i = 0; i < n; ++i) p[i] = v;
}

void start(Limiter& L, double rate) {
    L.window = limiterWindow(rate);
    L.lookahead = limiterLookahead(rate);
    L.span = L.window + kLimiterTaps;
    L.release = float(std::exp(-1.0 / (0.1 * rate))); // 100 ms
    L.deficit = L.block_from = 0.0f;
    L.block_frame = 0;
    fill(L.block_below, kLimiterReleaseBlock, 0.0f);
    double power = 1.0;
    for (float& d : L.decay) d = float(power *= double(L.release));
    L.box_sum = double(L.window);
    L.mix_step = float(1.0 / (0.005 * rate));
    // The bus's past while it was off; a running limiter's line at another
    // rate is not that.
    if (L.running || L.history != L.lookahead) {
        fill(L.line_left, L.lookahead, 0.0f);
        fill(L.line_right, L.lookahead, 0.0f);
    }
    L.history = 0;
    // From silence the limited bus starts at once: nothing sounds to fade from.
    if (!L.running)
        L.mix =
            peakAbs(L.line_left, L.lookahead) == 0.0f && peakAbs(L.line_right, L.lookahead) == 0.0f
                ? 1.0f
                : 0.0f;
    fill(L.wanted, L.span - 1, 1.0f);
    fill(L.released, L.window, 1.0f);
    L.running = 1;
}

// By the sign bit: one operation, where a comparison and a blend take three.
Floats magnitude(Floats v) {
    return reinterpret_cast<Floats>(reinterpret_cast<fast::Ints>(v) & fast::splat(0x7fffffff));
}

Floats larger(Floats a, Floats b) {
    return a > b ? a : b;
}

// The interpolator by its mirror symmetry, over the pairs of taps k and
// kLimiterTaps - 1 - k: their sums u and differences v. The middle phase
// weighs u alone; the outer phases are even * u +- odd * v, so the three take
// half the multiplies.
constexpr uint32_t kPairs = kLimiterTaps / 2;
struct Pairs {
    float even[kPairs], odd[kPairs], middle[kPairs];
};

Pairs pairsOf(const float (*fir)[kLimiterTaps]) {
    Pairs t;
    for (uint32_t k = 0; k < kPairs; ++k) {
        const float near = fir[0][k], far = fir[0][kLimiterTaps - 1 - k];
        t.even[k] = 0.5f * (near + far);
        t.odd[k] = 0.5f * (near - far);
        t.middle[k] = fir[1][k];
    }
    return t;
}

// The peak of one side for kLanes frames whose oldest taps start at line.
[[gnu::always_inline]] inline Floats sidePeak(const float* line, const Pairs& t) {
    using namespace fast;
    Floats even = splat(0.0f), odd = even, middle = even;
    for (uint32_t k = 0; k < kPairs; ++k) {
        const Floats near = load(line + k), far = load(line + kLimiterTaps - 1 - k);
        const Floats u = near + far, v = near - far;
        even += splat(t.even[k]) * u;
        odd += splat(t.odd[k]) * v;
        middle += splat(t.middle[k]) * u;
    }
    const Floats p = larger(magnitude(load(line + kLimiterTaps - 1 - kCentre)), magnitude(middle));
    return larger(larger(p, magnitude(even + odd)), magnitude(even - odd));
}

// wanted[i]: the gain that brings frame i's true peak over both sides to the
// ceiling, 1 when it is under (or not a number).
void wantedGains(const kr_engine* e, const Limiter& L, float* wanted, uint32_t n) {
    using namespace fast;
    const uint32_t first = L.lookahead + 1 - kLimiterTaps;
    const Floats ceiling = splat(L.ceiling_applied), one = splat(1.0f);
    const Pairs t = pairsOf(e->limiter_fir);
    auto gain = [&](uint32_t i) {
        const Floats p =
            larger(sidePeak(L.line_left + first + i, t), sidePeak(L.line_right + first + i, t));
        return p > ceiling ? ceiling / p : one;
    };
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) store(wanted + i, gain(i));
    if (i < n) {
        // The lines are padded, so the last vector reads past n harmlessly.
        alignas(32) float tail[kLanes];
        store(tail, gain(i));
        for (uint32_t k = 0; i + k < n; ++k) wanted[i + k] = tail[k];
    }
}

Floats smaller(Floats a, Floats b) {
    return a < b ? a : b;
}

// dst[i] = min(a[i], b[i])
void lower(float* __restrict dst, const float* a, const float* b, uint32_t n) {
    using namespace fast;
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) store(dst + i, smaller(load(a + i), load(b + i)));
    for (; i < n; ++i) dst[i] = a[i] < b[i] ? a[i] : b[i];
}

// held[i]: the lowest wanted gain of the span of frames ending at frame i,
// by doubling windows: two of the largest power of two cover the span.
void slidingMin(const Limiter& L, LimiterScratch& scratch, float* held, uint32_t n) {
    const uint32_t span = L.span, length = span - 1 + n;
    const float* src = L.wanted;
    float* dst = scratch.a;
    uint32_t width = 1;
    while (2 * width <= span) {
        const uint32_t from = 2 * width - 1;
        lower(dst + from, src + from, src + from - width, length - from);
        src = dst;
        dst = dst == scratch.a ? scratch.b : scratch.a;
        width *= 2;
    }
    lower(held, src + span - 1, src + width - 1, n);
}

// Lanes moved s up, zeros in the s lowest.
template <uint32_t s> Floats up(Floats v) {
    const Floats z = {};
#if defined(__AVX__)
    if constexpr (s == 1) return __builtin_shufflevector(v, z, 8, 0, 1, 2, 3, 4, 5, 6);
    if constexpr (s == 2) return __builtin_shufflevector(v, z, 8, 9, 0, 1, 2, 3, 4, 5);
    if constexpr (s == 4) return __builtin_shufflevector(v, z, 8, 9, 10, 11, 0, 1, 2, 3);
#else
    if constexpr (s == 1) return __builtin_shufflevector(v, z, 4, 0, 1, 2);
    if constexpr (s == 2) return __builtin_shufflevector(v, z, 4, 5, 0, 1);
#endif
}

// The release keeps the distance below 1, which shrinks by the release factor
// without stalling on the float steps near 1: down at once, up slowly, never
// above the held gain. Per frame, deficit = max(below, a * deficit + (1 - a)
// * below). Over k frames that composes to max(most, a^k * deficit + rise),
// where most and rise depend on the frames' belows only; the deficits of a
// block of kLanes frames come from the block's start by a prefix scan of
// those pairs, so the chain from block to block is one multiply-add and a
// maximum. A lane's result depends on the lanes before it only.
[[gnu::always_inline]] inline Floats blockDeficits(const Limiter& L, Floats below, float from) {
    using namespace fast;
    const float a = L.release;
    Floats most = below, rise = below * splat(1.0f - a), power = splat(a);
    auto merge = [&](auto shifted) { // with the pairs s frames earlier
        most = larger(most, power * shifted(most) + rise);
        rise = power * shifted(rise) + rise;
        power *= power;
    };
    merge([](Floats v) { return up<1>(v); });
    merge([](Floats v) { return up<2>(v); });
#if defined(__AVX__)
    merge([](Floats v) { return up<4>(v); });
#endif
    return larger(most, load(L.decay) * splat(from) + rise);
}

// released[i] from held[i], a block of kLanes frames at a time. Blocks count
// from the start, so cycles of any size round alike: a block a chunk leaves
// open keeps its belows and is scanned again whole with the next chunk's.
void release(Limiter& L, const float* held, uint32_t n) {
    using namespace fast;
    const Floats one = splat(1.0f);
    float from = L.block_from, deficit = L.deficit;
    uint32_t j = L.block_frame;
    float* released = L.released + L.window;
    uint32_t i = 0;
    while (i < n) {
        if (j == 0 && i + kLanes <= n) {
            const Floats d = blockDeficits(L, one - load(held + i), from);
            store(released + i, one - d);
            deficit = from = d[kLanes - 1];
            i += kLanes;
            continue;
        }
        const uint32_t take = n - i < kLanes - j ? n - i : kLanes - j;
        alignas(32) float below[kLanes];
        for (uint32_t k = 0; k < kLanes; ++k)
            below[k] = k < j ? L.block_below[k] : k < j + take ? 1.0f - held[i + k - j] : 0.0f;
        const Floats d = blockDeficits(L, load(below), from);
        for (uint32_t k = 0; k < take; ++k) released[i + k] = 1.0f - d[j + k];
        deficit = d[j + take - 1];
        for (uint32_t k = j; k < j + take; ++k) L.block_below[k] = below[k];
        i += take;
        j += take;
        if (j == kLanes) from = deficit, j = 0;
    }
    // Far below a float step under 1 (it rounds to 1 there already), before
    // it turns denormal; the open block's start and belows are no larger.
    if (deficit < 1e-12f) {
        from = deficit = 0.0f;
        fill(L.block_below, kLanes, 0.0f);
    }
    L.block_from = from, L.block_frame = j, L.deficit = deficit;
}

using Doubles = double __attribute__((vector_size(32)));
using Halves = float __attribute__((vector_size(16)));

// Four floats to doubles, by reference: the portable copy passes no
// 32-byte vector by value.
void widen(Doubles& out, const float* p) {
    Halves v;
    __builtin_memcpy(&v, p, sizeof v);
    out = __builtin_convertvector(v, Doubles);
}

// gain[i]: the released gains averaged over the window ending at frame i.
// Every released gain is 1 minus a deficit in [0, 1], so a multiple of 2^-24
// in [0, 1]; a window's sum of them fits a double's mantissa exactly. The
// running sum is therefore the same in any order, and is taken eight frames at
// a time as prefix sums.
void average(Limiter& L, float* gain, uint32_t n) {
    const double inverse = 1.0 / double(L.window);
    const float* leaving = L.released; // the window's frame before each frame's
    const float* entering = L.released + L.window;
    const Doubles zero = {};
    Doubles sum = zero + L.box_sum; // in every lane
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Doubles lo, hi, out;
        widen(lo, entering + i), widen(out, leaving + i), lo -= out;
        widen(hi, entering + i + 4), widen(out, leaving + i + 4), hi -= out;
        lo += __builtin_shufflevector(lo, zero, 4, 0, 1, 2);
        hi += __builtin_shufflevector(hi, zero, 4, 0, 1, 2);
        lo += __builtin_shufflevector(lo, zero, 4, 5, 0, 1);
        hi += __builtin_shufflevector(hi, zero, 4, 5, 0, 1);
        // The eight frames' own prefix first, so that the chain from step to
        // step is the one addition of their total.
        hi += __builtin_shufflevector(lo, lo, 3, 3, 3, 3);
        const Doubles total = __builtin_shufflevector(hi, hi, 3, 3, 3, 3);
        lo += sum;
        hi += sum;
        sum += total;
        const Halves g = __builtin_convertvector(lo * inverse, Halves),
                     h = __builtin_convertvector(hi * inverse, Halves);
        __builtin_memcpy(gain + i, &g, sizeof g);
        __builtin_memcpy(gain + i + 4, &h, sizeof h);
    }
    double last = sum[0];
    for (; i < n; ++i) {
        last += double(entering[i]) - double(leaving[i]);
        gain[i] = float(last * inverse);
    }
    L.box_sum = last;
}

// Limit to the ceiling first, then to its negative, so that a NaN becomes the ceiling.
inline float bound(float x, float c) {
    const float upper = x < c ? x : c;
    return upper > -c ? upper : -c;
}

float lowestOf(const float* g, uint32_t n) {
    using namespace fast;
    Floats lanes = splat(1.0f);
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) lanes = smaller(lanes, load(g + i));
    float lowest = 1.0f;
    for (uint32_t k = 0; k < kLanes; ++k) lowest = lanes[k] < lowest ? lanes[k] : lowest;
    for (; i < n; ++i) lowest = g[i] < lowest ? g[i] : lowest;
    return lowest;
}

// Whether the chunk asks for no reduction and none is left to release: then
// every stage would give a gain of exactly 1, and the chunk only passes late.
bool resting(const kr_engine* e, const Limiter& L, uint32_t n) {
    if (L.deficit != 0.0f || lowestOf(L.released, L.window) != 1.0f ||
        lowestOf(L.wanted, L.span - 1) != 1.0f)
        return false;
    const uint32_t first = L.lookahead + 1 - kLimiterTaps, taps = n + kLimiterTaps - 1;
    const float left = peakAbs(L.line_left + first, taps);
    const float right = peakAbs(L.line_right + first, taps);
    return (left > right ? left : right) * e->limiter_overshoot <= L.ceiling_applied;
}

} // namespace

// Across a switch: each frame's limited sample against the clipped bus as
// it is without the limiter, by a weight that moves a step per frame.
float crossfade(float* out, const float* dry, float w, float step, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        w = std::clamp(w + step, 0.0f, 1.0f);
        out[i] = w * out[i] + (1.0f - w) * bound(dry[i], 1.0f);
    }
    return w;
}

void limitBus(kr_engine* e, Bus& b, double rate, uint32_t n, bool on) {
    Limiter& L = b.limiter;
    if (!L.running || L.window != limiterWindow(rate)) start(L, rate);
    const float ceilingDb = L.ceiling_db.load(relaxed);
    L.ceiling_applied = std::pow(10.0f, (ceilingDb < 0.0f ? ceilingDb : 0.0f) * 0.05f);
    const uint32_t d = L.lookahead;
    std::memcpy(L.line_left + d, b.left, n * sizeof(float));
    std::memcpy(L.line_right + d, b.right, n * sizeof(float));
    float* gain = e->scratch.gain;
    const float c = L.ceiling_applied;
    const bool rest = resting(e, L, n);
    if (rest) {
        fill(L.wanted + L.span - 1, n, 1.0f);
        fill(L.released + L.window, n, 1.0f);
        L.block_frame = (L.block_frame + n) % fast::kLanes; // its belows are 0
        for (uint32_t i = 0; i < n; ++i) {
            b.left[i] = bound(L.line_left[i], c);
            b.right[i] = bound(L.line_right[i], c);
        }
    } else {
        wantedGains(e, L, L.wanted + L.span - 1, n);
        slidingMin(L, e->limiter_scratch, gain, n);
        release(L, gain, n);
        average(L, gain, n);
        for (uint32_t i = 0; i < n; ++i) {
            b.left[i] = bound(L.line_left[i] * gain[i], c);
            b.right[i] = bound(L.line_right[i] * gain[i], c);
        }
    }
    if (!on || L.mix != 1.0f) {
        const float step = on ? L.mix_step : -L.mix_step;
        crossfade(b.left, L.line_left + d, L.mix, step, n);
        L.mix = crossfade(b.right, L.line_right + d, L.mix, step, n);
    }
    std::memmove(L.line_left, L.line_left + n, d * sizeof(float));
    std::memmove(L.line_right, L.line_right + n, d * sizeof(float));
    std::memmove(L.wanted, L.wanted + n, (L.span - 1) * sizeof(float));
    std::memmove(L.released, L.released + n, L.window * sizeof(float));
    const float lowest = rest ? 1.0f : lowestOf(gain, n);
    L.reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(lowest) : 0.0f, relaxed);
    if (!on && L.mix == 0.0f) {
        // Faded out: the line holds the bus's last frames to start from again.
        L.running = 0;
        L.history = d;
        L.reduction_db.store(0.0f, relaxed);
    }
}

void keepLimiterHistory(Bus& b, double rate, uint32_t n) {
    Limiter& L = b.limiter;
    const uint32_t d = limiterLookahead(rate);
    if (n >= d) {
        std::memcpy(L.line_left, b.left + n - d, d * sizeof(float));
        std::memcpy(L.line_right, b.right + n - d, d * sizeof(float));
    } else {
        const uint32_t kept = L.history == d ? d - n : 0;
        std::memmove(L.line_left + d - n - kept, L.line_left + n, kept * sizeof(float));
        std::memmove(L.line_right + d - n - kept, L.line_right + n, kept * sizeof(float));
        fill(L.line_left, d - n - kept, 0.0f);
        fill(L.line_right, d - n - kept, 0.0f);
        std::memcpy(L.line_left + d - n, b.left, n * sizeof(float));
        std::memcpy(L.line_right + d - n, b.right, n * sizeof(float));
    }
    L.history = d;
}

} // namespace kr::KR_ISA
