/*
 * Splits interleaved bus frames into stereo pairs and feeds each pair to its bus's libebur128
 * state, from which reading() collects the figures. prepare() and reset() replace states rather
 * than clear them. A state that could not be made stays null: add() skips it and reading() returns
 * the defaults. add() works in one shared scratch buffer, so calls must not overlap.
 */
#include "model/loudness_analyser.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kMode =
    EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
constexpr uint32_t kBlock = 4096; // frames deinterleaved at a time

double decibels(double linear) {
    // Zero has no finite logarithm, so it maps to -inf; 1.0 gives 0 dB and 0.5 about -6.
    return linear > 0 ? 20.0 * std::log10(linear) : LoudnessReading::kNone;
}

// The library gives -HUGE_VAL for silence, and a failing call leaves out alone.
double loudness(ebur128_state* st, int (*get)(ebur128_state*, double*)) {
    double out = LoudnessReading::kNone;
    if (get(st, &out) != EBUR128_SUCCESS) return LoudnessReading::kNone;
    return out;
}

} // namespace

struct LoudnessAnalyser::States {
    std::array<ebur128_state*, KR_BUSES> bus{};
    ~States() {
        for (ebur128_state*& st : bus)
            if (st) ebur128_destroy(&st);
    }
};

LoudnessAnalyser::LoudnessAnalyser(double rate)
    : m_states(std::make_unique<States>()), m_stereo(2 * size_t(kBlock)) {
    prepare(rate);
}

LoudnessAnalyser::~LoudnessAnalyser() = default;

void LoudnessAnalyser::prepare(double rate) {
    m_rate = rate;
    for (int b = 0; b < KR_BUSES; ++b) reset(b);
}

void LoudnessAnalyser::reset(int bus) {
    if (bus < 0 || bus >= KR_BUSES) return;
    ebur128_state*& st = m_states->bus[size_t(bus)];
    if (st) ebur128_destroy(&st);
    st = ebur128_init(2, static_cast<unsigned long>(std::lround(m_rate)), kMode);
}

void LoudnessAnalyser::add(const float* frames, uint32_t n) {
    for (uint32_t from = 0; from < n; from += kBlock) {
        const uint32_t k = std::min(kBlock, n - from);
        // Widening to size_t before multiplying keeps the offset from wrapping at 32 bits.
        const float* src = frames + size_t(from) * KR_LOUD_CHANNELS;
        for (int b = 0; b < KR_BUSES; ++b) {
            ebur128_state* st = m_states->bus[size_t(b)];
            if (!st) continue;
            for (uint32_t i = 0; i < k; ++i) {
                // Bus b's two sides sit at 2b and 2b + 1 of each frame: bus 3 reads floats 6 and
                // 7.
                m_stereo[2 * i] = src[size_t(i) * KR_LOUD_CHANNELS + 2 * size_t(b)];
                m_stereo[2 * i + 1] = src[size_t(i) * KR_LOUD_CHANNELS + 2 * size_t(b) + 1];
            }
            ebur128_add_frames_float(st, m_stereo.data(), k);
        }
    }
}

LoudnessReading LoudnessAnalyser::reading(int bus) const {
    LoudnessReading r;
    if (bus < 0 || bus >= KR_BUSES || !m_states->bus[size_t(bus)]) return r;
    ebur128_state* st = m_states->bus[size_t(bus)];
    r.momentary = loudness(st, ebur128_loudness_momentary);
    r.shortTerm = loudness(st, ebur128_loudness_shortterm);
    r.integrated = loudness(st, ebur128_loudness_global);
    double range = 0;
    if (ebur128_loudness_range(st, &range) == EBUR128_SUCCESS) r.range = range;
    double peak = 0;
    for (unsigned int c = 0; c < 2; ++c) {
        // A side whose query fails counts as 0, so the other side alone decides the peak.
        double side = 0;
        if (ebur128_true_peak(st, c, &side) == EBUR128_SUCCESS) peak = std::max(peak, side);
    }
    r.truePeak = decibels(peak);
    return r;
}
