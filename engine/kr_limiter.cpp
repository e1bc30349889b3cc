// A bus's true-peak limiter over a chunk. Each frame's peak is the largest of
// its samples and the three points a 4x interpolator puts between it and the
// next; the gain that keeps that peak at the ceiling is held as a sliding
// minimum over the attack window and the interpolator's span, released
// slowly, and smoothed by a moving average over the attack window. The audio
// is delayed so that the averaged gain has fully reached a peak's gain for
// every sample the peak is built from.
#include "engine/kr_simd.h"
#include "engine/kr_stages.h"

#include <cmath>
#include <cstring>

namespace kr::KR_ISA {

namespace {

constexpr uint32_t kHoldMask = kLimiterHold - 1;
constexpr uint32_t kCentre = kLimiterTaps / 2; // frames from the newest tap back to the centre

void start(Limiter& L, double rate) {
    L.window = limiterWindow(rate);
    L.lookahead = limiterLookahead(rate);
    L.release = float(std::exp(-1.0 / (0.1 * rate))); // 100 ms
    L.deficit = 0.0f;
    for (uint32_t i = 0; i < L.window; ++i) L.box[i] = 1.0f;
    L.box_sum = double(L.window);
    L.box_pos = 0;
    L.hold_head = L.hold_tail = 0;
    L.frame = 0;
    std::memset(L.line_left, 0, L.lookahead * sizeof(float));
    std::memset(L.line_right, 0, L.lookahead * sizeof(float));
    L.running = 1;
}

fast::Floats magnitude(fast::Floats v) {
    return v < fast::splat(0.0f) ? -v : v;
}

fast::Floats larger(fast::Floats a, fast::Floats b) {
    return a > b ? a : b;
}

// The peak of frames at `first` of one side, kLanes of them.
fast::Floats sidePeak(const float* line, const float (*fir)[kLimiterTaps]) {
    using namespace fast;
    Floats p = magnitude(load(line + kLimiterTaps - 1 - kCentre));
    for (uint32_t j = 0; j < 3; ++j) {
        Floats acc = splat(0.0f);
        for (uint32_t k = 0; k < kLimiterTaps; ++k) acc += splat(fir[j][k]) * load(line + k);
        p = larger(p, magnitude(acc));
    }
    return p;
}

// peak[i]: frame i's true peak over both sides, centred kCentre frames before
// the frame's newest tap.
void truePeaks(const Limiter& L, const float (*fir)[kLimiterTaps], float* peak, uint32_t n) {
    using namespace fast;
    const uint32_t first = L.lookahead + 1 - kLimiterTaps;
    uint32_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        store(peak + i, larger(sidePeak(L.line_left + first + i, fir),
                               sidePeak(L.line_right + first + i, fir)));
    if (i < n) {
        // The lines are padded, so the last vector reads past n harmlessly.
        alignas(32) float tail[kLanes];
        store(tail, larger(sidePeak(L.line_left + first + i, fir),
                           sidePeak(L.line_right + first + i, fir)));
        for (uint32_t k = 0; i + k < n; ++k) peak[i + k] = tail[k];
    }
}

// gain[i] from peak[i]; returns the chunk's lowest gain.
float gains(Limiter& L, const float* peak, float* gain, uint32_t n) {
    const uint64_t span = L.window + kLimiterTaps;
    const double inverse = 1.0 / double(L.window);
    const float ceiling = L.ceiling;
    float lowest = 1.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float p = peak[i];
        const float g = p > ceiling ? ceiling / p : 1.0f; // a NaN peak asks for nothing
        const uint64_t frame = L.frame++;
        while (L.hold_tail != L.hold_head && L.hold_gain[(L.hold_tail - 1) & kHoldMask] >= g)
            --L.hold_tail;
        L.hold_gain[L.hold_tail & kHoldMask] = g;
        L.hold_frame[L.hold_tail & kHoldMask] = frame;
        ++L.hold_tail;
        while (L.hold_frame[L.hold_head & kHoldMask] + span <= frame) ++L.hold_head;
        const float held = L.hold_gain[L.hold_head & kHoldMask];
        // Down at once, up slowly; never above the held gain. Kept as the
        // distance below 1, which shrinks by the release factor without
        // stalling on the float steps near 1.
        const float below = 1.0f - held;
        float deficit = below > L.deficit ? below : below + (L.deficit - below) * L.release;
        deficit = deficit < 1e-9f ? 0.0f : deficit;
        L.deficit = deficit;
        const float r = 1.0f - deficit;
        L.box_sum += double(r) - double(L.box[L.box_pos]);
        L.box[L.box_pos] = r;
        L.box_pos = L.box_pos + 1 == L.window ? 0 : L.box_pos + 1;
        const float s = float(L.box_sum * inverse);
        gain[i] = s;
        lowest = s < lowest ? s : lowest;
    }
    return lowest;
}

// Limit to the ceiling first, then to its negative, so that a NaN becomes the ceiling.
inline float bound(float x, float c) {
    const float upper = x < c ? x : c;
    return upper > -c ? upper : -c;
}

} // namespace

void limitBus(kr_engine* e, Bus& b, double rate, uint32_t n) {
    Limiter& L = b.limiter;
    if (!L.running || L.window != limiterWindow(rate)) start(L, rate);
    const float ceilingDb = L.ceiling_db.load(relaxed);
    L.ceiling = std::pow(10.0f, (ceilingDb < 0.0f ? ceilingDb : 0.0f) * 0.05f);
    const uint32_t d = L.lookahead;
    std::memcpy(L.line_left + d, b.left, n * sizeof(float));
    std::memcpy(L.line_right + d, b.right, n * sizeof(float));
    float* peak = e->scratch.level;
    float* gain = e->scratch.gain;
    truePeaks(L, e->limiter_fir, peak, n);
    const float lowest = gains(L, peak, gain, n);
    const float c = L.ceiling;
    for (uint32_t i = 0; i < n; ++i) {
        b.left[i] = bound(L.line_left[i] * gain[i], c);
        b.right[i] = bound(L.line_right[i] * gain[i], c);
    }
    std::memmove(L.line_left, L.line_left + n, d * sizeof(float));
    std::memmove(L.line_right, L.line_right + n, d * sizeof(float));
    L.reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(lowest) : 0.0f, relaxed);
}

void stopLimiter(Bus& b) {
    if (!b.limiter.running) return;
    b.limiter.running = 0;
    b.limiter.reduction_db.store(0.0f, relaxed);
}

} // namespace kr::KR_ISA
