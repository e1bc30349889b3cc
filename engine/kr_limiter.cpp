// A bus's true-peak limiter over a chunk. Each frame's peak is the largest of
// its samples and the three points a 4x interpolator puts between it and the
// next; the gain that keeps that peak at the ceiling is held as a sliding
// minimum over the attack window and the interpolator's span, released
// slowly, and smoothed by a moving average over the attack window. The audio
// is delayed so that the averaged gain has fully reached a peak's gain for
// every sample the peak is built from. All but the release and the average
// run a vector of frames at a time.
#include "engine/kr_dsp.h"
#include "engine/kr_simd.h"
#include "engine/kr_stages.h"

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
    L.deficit = 0.0f;
    L.box_sum = double(L.window);
    fill(L.line_left, L.lookahead, 0.0f);
    fill(L.line_right, L.lookahead, 0.0f);
    fill(L.wanted, L.span - 1, 1.0f);
    fill(L.released, L.window, 1.0f);
    L.running = 1;
}

Floats magnitude(Floats v) {
    return v < fast::splat(0.0f) ? -v : v;
}

Floats larger(Floats a, Floats b) {
    return a > b ? a : b;
}

// The peak of one side for kLanes frames whose oldest taps start at line.
// Each line vector is loaded once and feeds the three phases.
Floats sidePeak(const float* line, const float (*fir)[kLimiterTaps]) {
    using namespace fast;
    Floats acc0 = splat(0.0f), acc1 = acc0, acc2 = acc0;
    for (uint32_t k = 0; k < kLimiterTaps; ++k) {
        const Floats x = load(line + k);
        acc0 += splat(fir[0][k]) * x;
        acc1 += splat(fir[1][k]) * x;
        acc2 += splat(fir[2][k]) * x;
    }
    const Floats p = larger(magnitude(load(line + kLimiterTaps - 1 - kCentre)), magnitude(acc0));
    return larger(larger(p, magnitude(acc1)), magnitude(acc2));
}

// wanted[i]: the gain that brings frame i's true peak over both sides to the
// ceiling, 1 when it is under (or not a number).
void wantedGains(const Limiter& L, const float (*fir)[kLimiterTaps], float* wanted, uint32_t n) {
    using namespace fast;
    const uint32_t first = L.lookahead + 1 - kLimiterTaps;
    const Floats ceiling = splat(L.ceiling_applied), one = splat(1.0f);
    auto gain = [&](uint32_t i) {
        const Floats p =
            larger(sidePeak(L.line_left + first + i, fir), sidePeak(L.line_right + first + i, fir));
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

// gain[i] from held[i] in place, released: the release keeps the distance
// below 1, which shrinks by the release factor without stalling on the float
// steps near 1: down at once, up slowly, never above the held gain. As
// max(below, a * deficit + (1 - a) * below), the chain from frame to frame is
// one multiply-add and a maximum; it is the only sequential part.
void release(Limiter& L, float* gain, uint32_t n) {
    const float a = L.release, rest = 1.0f - L.release;
    float deficit = L.deficit;
    float* released = L.released + L.window;
    for (uint32_t i = 0; i < n; ++i) {
        const float below = 1.0f - gain[i];
        const float falling = deficit * a + below * rest;
        deficit = falling > below ? falling : below;
        released[i] = 1.0f - deficit;
    }
    // Far below a float step under 1 (it rounds to 1 there already), before
    // it turns denormal.
    L.deficit = deficit < 1e-12f ? 0.0f : deficit;
}

using Doubles = double __attribute__((vector_size(32)));

Doubles widen(const float* p) {
    float __attribute__((vector_size(16))) v;
    __builtin_memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Doubles);
}

// gain[i]: the released gains averaged over the window ending at frame i.
// Every released gain is 1 minus a deficit in [0, 1], so a multiple of 2^-24
// in [0, 1]; a window's sum of them fits a double's mantissa exactly. The
// running sum is therefore the same in any order, and is taken four frames at
// a time as a prefix sum.
void average(Limiter& L, float* gain, uint32_t n) {
    const double inverse = 1.0 / double(L.window);
    const float* leaving = L.released; // the window's frame before each frame's
    const float* entering = L.released + L.window;
    const Doubles zero = {};
    double sum = L.box_sum;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Doubles d = widen(entering + i) - widen(leaving + i);
        d += __builtin_shufflevector(d, zero, 4, 0, 1, 2);
        d += __builtin_shufflevector(d, zero, 4, 5, 0, 1);
        d += sum;
        sum = d[3];
        const auto g = __builtin_convertvector(d * inverse, float __attribute__((vector_size(16))));
        __builtin_memcpy(gain + i, &g, sizeof g);
    }
    for (; i < n; ++i) {
        sum += double(entering[i]) - double(leaving[i]);
        gain[i] = float(sum * inverse);
    }
    L.box_sum = sum;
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

void limitBus(kr_engine* e, Bus& b, double rate, uint32_t n) {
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
        for (uint32_t i = 0; i < n; ++i) {
            b.left[i] = bound(L.line_left[i], c);
            b.right[i] = bound(L.line_right[i], c);
        }
    } else {
        wantedGains(L, e->limiter_fir, L.wanted + L.span - 1, n);
        slidingMin(L, e->limiter_scratch, gain, n);
        release(L, gain, n);
        average(L, gain, n);
        for (uint32_t i = 0; i < n; ++i) {
            b.left[i] = bound(L.line_left[i] * gain[i], c);
            b.right[i] = bound(L.line_right[i] * gain[i], c);
        }
    }
    std::memmove(L.line_left, L.line_left + n, d * sizeof(float));
    std::memmove(L.line_right, L.line_right + n, d * sizeof(float));
    std::memmove(L.wanted, L.wanted + n, (L.span - 1) * sizeof(float));
    std::memmove(L.released, L.released + n, L.window * sizeof(float));
    const float lowest = rest ? 1.0f : lowestOf(gain, n);
    L.reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(lowest) : 0.0f, relaxed);
}

void stopLimiter(Bus& b) {
    if (!b.limiter.running) return;
    b.limiter.running = 0;
    b.limiter.reduction_db.store(0.0f, relaxed);
}

} // namespace kr::KR_ISA
