// The bus limiter: a hot tone comes out under the ceiling, sample and
// inter-sample peaks both; a quiet one passes unchanged, only late by the
// reported lookahead; off, the bus is what it was.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using rig::BufferList;

constexpr double kPi = 3.14159265358979323846;

// Strip 0 on stereo input channels 0-1, routed to bus 0 on output 0-1.
struct LimiterRig {
    explicit LimiterRig(double rate = 48000) {
        kr_set_sample_rate(e.get(), rate);
        kr_strip_set_channels(e.get(), 0, 0, 1);
        kr_strip_set_route(e.get(), 0, 0, 1);
        kr_bus_set_channels(e.get(), 0, 0, 1);
        // The strip's gain ramps up from 0 over its first cycle: one of silence.
        const std::vector<float> silence(512, 0.0f);
        run(silence, silence);
    }
    // Runs the signal through in cycles of `cycle` frames; both output sides.
    std::vector<float> run(const std::vector<float>& left, const std::vector<float>& right,
                           uint32_t cycle = 512) {
        std::vector<float> out(2 * left.size());
        BufferList in({{2, cycle}}), o({{2, cycle}});
        for (size_t start = 0; start < left.size(); start += cycle) {
            const uint32_t n = uint32_t(std::min<size_t>(cycle, left.size() - start));
            in.buffer(0).mDataByteSize = o.buffer(0).mDataByteSize = n * 8;
            for (uint32_t f = 0; f < n; ++f) {
                in.at(0, f, 0) = left[start + f];
                in.at(0, f, 1) = right[start + f];
            }
            kr_process(e.get(), in.list(), o.list(), n);
            for (uint32_t f = 0; f < n; ++f) {
                out[2 * (start + f)] = o.at(0, f, 0);
                out[2 * (start + f) + 1] = o.at(0, f, 1);
            }
        }
        return out;
    }
    rig::Engine e = rig::make();
};

std::vector<float> tone(double hz, double peak, double phase, size_t frames, double rate = 48000) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = float(peak * std::sin(2 * kPi * hz * double(i) / rate + phase));
    return v;
}

std::vector<float> side(const std::vector<float>& stereo, int channel) {
    std::vector<float> v(stereo.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = stereo[2 * i + size_t(channel)];
    return v;
}

// The largest magnitude of x at 4x, from frame `first` on, through a
// Blackman-windowed sinc of 64 taps each side: far longer than the limiter's own.
double truePeak(const std::vector<float>& x, size_t first) {
    constexpr int kHalf = 64;
    static const std::vector<double> taps = [] {
        std::vector<double> h;
        for (int phase = 0; phase < 4; ++phase)
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const double t = k - phase / 4.0;
                const double sinc = t == 0 ? 1 : std::sin(kPi * t) / (kPi * t);
                const double u = (t + kHalf) / (2.0 * kHalf);
                h.push_back(sinc *
                            (0.42 - 0.5 * std::cos(2 * kPi * u) + 0.08 * std::cos(4 * kPi * u)));
            }
        return h;
    }();
    double peak = 0;
    for (size_t i = std::max<size_t>(first, kHalf); i + kHalf < x.size(); ++i)
        for (int phase = 0; phase < 4; ++phase) {
            const double* h = taps.data() + phase * 2 * kHalf;
            double sum = 0;
            for (int k = 0; k < 2 * kHalf; ++k) sum += x[i + size_t(k) + 1 - kHalf] * h[k];
            peak = std::max(peak, std::fabs(sum));
        }
    return peak;
}

double dB(double v) {
    return 20 * std::log10(v);
}

TEST(BusLimiter, ToneEightDecibelsOverComesOutUnderTheCeiling) {
    struct Case {
        double hz, phase, ceilingDb;
    };
    // Tones whose samples miss their crests (a quarter of the rate at 45 degrees
    // puts the crest 3 dB above every sample), and the range's ends.
    const Case cases[] = {
        {997, 0.3, -1.0},   {12000, kPi / 4, -1.0}, {5000, 0.1, -1.0},
        {3000, 1.0, -12.0}, {9000, 0.7, 0.0},       {15000, 0.2, -3.0},
    };
    for (const Case& c : cases) {
        LimiterRig r;
        kr_bus_set_limiter(r.e.get(), 0, 1, float(c.ceilingDb));
        const double over = std::pow(10.0, 8.0 / 20.0);
        const size_t frames = 48000;
        const auto out =
            r.run(tone(c.hz, over, c.phase, frames), tone(c.hz, over, c.phase + 1, frames));
        const float ceiling = std::pow(10.0f, float(c.ceilingDb) / 20.0f);
        for (int s = 0; s < 2; ++s) {
            const auto y = side(out, s);
            EXPECT_LE(rig::peak(y), ceiling) << c.hz << " Hz, side " << s;
            // From the first frame, the onset included.
            EXPECT_LE(dB(truePeak(y, 0)), c.ceilingDb + 0.2) << c.hz << " Hz, side " << s;
            // Settled, it sits at the ceiling rather than far under it.
            EXPECT_GE(dB(truePeak(y, 24000)), c.ceilingDb - 0.2) << c.hz << " Hz, side " << s;
        }
        EXPECT_LT(kr_bus_get_limiter_reduction_db(r.e.get(), 0), -8.0f) << c.hz;
    }
}

TEST(BusLimiter, QuietToneIsOnlyLateByTheReportedLookahead) {
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        LimiterRig r(rate);
        EXPECT_EQ(kr_bus_latency_frames(r.e.get(), 0), 0u) << rate;
        kr_bus_set_limiter(r.e.get(), 0, 1, -1.0f);
        const uint32_t late = kr_bus_latency_frames(r.e.get(), 0);
        // 1 to 1.5 ms.
        EXPECT_GE(late, uint32_t(rate * 0.001)) << rate;
        EXPECT_LE(late, uint32_t(rate * 0.0015)) << rate;
        const auto l = tone(440, 0.5, 0, 4000, rate), rr = tone(660, 0.8, 0, 4000, rate);
        const auto out = r.run(l, rr, 509);
        for (uint32_t i = 0; i < late; ++i) ASSERT_EQ(out[2 * i], 0.0f) << rate << " frame " << i;
        for (size_t i = 0; i + late < l.size(); ++i) {
            ASSERT_EQ(out[2 * (i + late)], l[i]) << rate << " frame " << i;
            ASSERT_EQ(out[2 * (i + late) + 1], rr[i]) << rate << " frame " << i;
        }
        EXPECT_EQ(kr_bus_get_limiter_reduction_db(r.e.get(), 0), 0.0f) << rate;
        // Another bus reports no delay.
        EXPECT_EQ(kr_bus_latency_frames(r.e.get(), 1), 0u) << rate;
    }
}

TEST(BusLimiter, OutputDoesNotDependOnHowTheCyclesCutTheSignal) {
    // Loud, then quiet long enough for the limiter to come to rest and skip
    // its work: where it does depends on the cycles, the output must not.
    auto l = tone(2000, 3.0, 0.2, 200000), rr = tone(7000, 0.3, 0.5, 200000);
    for (size_t i = 15000; i < l.size(); ++i) l[i] *= 0.1f;
    std::vector<float> outs[3];
    const uint32_t cycles[] = {512, 97, 20000}; // the last is cut into engine chunks too
    for (int k = 0; k < 3; ++k) {
        LimiterRig r;
        kr_bus_set_limiter(r.e.get(), 0, 1, -2.0f);
        outs[k] = r.run(l, rr, cycles[k]);
        EXPECT_EQ(r.e->buses[0].limiter.deficit, 0.0f) << "came to rest";
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
}

TEST(BusLimiter, GainComesBackAfterALoudPassageWithoutSteps) {
    LimiterRig r;
    kr_bus_set_limiter(r.e.get(), 0, 1, -1.0f);
    std::vector<float> l = tone(1000, 4.0, 0, 144000);
    for (size_t i = 24000; i < l.size(); ++i) l[i] *= 0.05f; // 0.2 peak after 0.5 s
    const auto y = side(r.run(l, l), 0);
    const uint32_t late = kr_bus_latency_frames(r.e.get(), 0);
    // The release: still reduced 20 ms after the drop, exactly home 2 s after.
    const float after20ms = rig::peak(
        std::vector<float>(y.begin() + 24000 + late + 960, y.begin() + 24000 + late + 960 + 48));
    EXPECT_LT(after20ms, 0.19f);
    for (size_t i = 24000 + 96000; i + late < l.size(); ++i)
        ASSERT_EQ(y[i + late], l[i]) << "frame " << i;
    // No click: from frame to frame the output moves no more than the tone may.
    const float steepest = float(2 * kPi * 1000 / 48000) * 4.0f;
    for (size_t i = 1; i < y.size(); ++i) ASSERT_LE(std::fabs(y[i] - y[i - 1]), steepest) << i;
}

TEST(BusLimiter, OffIsTheClippedBusBitForBit) {
    // A loud tone so that the clip acts, on every bus, with mono on one.
    const auto l = tone(1000, 1.6, 0.1, 20000), rr = tone(3100, 0.7, 0.4, 20000);
    LimiterRig untouched, toggled, ceilingOnly;
    for (LimiterRig* r : {&untouched, &toggled, &ceilingOnly}) kr_bus_set_mono(r->e.get(), 0, 1);
    kr_bus_set_limiter(ceilingOnly.e.get(), 0, 0, -6.0f);
    kr_bus_set_limiter(toggled.e.get(), 0, 1, -6.0f);
    toggled.run(l, rr);
    kr_bus_set_limiter(toggled.e.get(), 0, 0, -6.0f);
    EXPECT_EQ(kr_bus_latency_frames(toggled.e.get(), 0), 0u);
    const auto want = untouched.run(l, rr);
    const auto after = untouched.run(l, rr); // the same history as the toggled instance's
    EXPECT_EQ(ceilingOnly.run(l, rr), want);
    // Once the 5 ms fade out has passed.
    const auto got = toggled.run(l, rr);
    const size_t faded = 2 * 240;
    EXPECT_NE(got, after) << "turned off while sounding, it fades";
    EXPECT_EQ(std::vector<float>(got.begin() + faded, got.end()),
              std::vector<float>(after.begin() + faded, after.end()));
    EXPECT_EQ(kr_bus_get_limiter_reduction_db(toggled.e.get(), 0), 0.0f);
    EXPECT_EQ(rig::peak(want), 1.0f) << "the clip acted";
}

TEST(BusLimiter, SwitchingWhileTheBusSoundsCrossfadesWithoutAClick) {
    // A tone the limiter holds 3 dB down: the switch moves it in time by the
    // lookahead and in level by 3 dB, both of which would click if cut.
    const double peak = std::pow(10.0, 2.0 / 20.0);
    const auto l = tone(440, peak, 0, 48000), rr = tone(440, peak, 1, 48000);
    // From frame to frame the tone moves at most this much (at its crossings,
    // which the clip leaves alone).
    const float steepest = float(2 * kPi * 440 / 48000 * peak);
    struct Case {
        const char* name;
        size_t onAt, offAt; // frames; 0 for never
        uint32_t cycle;
    };
    const Case cases[] = {
        {"on, then off", 9600, 28800, 480},
        {"in short cycles", 9600, 28800, 37},
        {"off again during the fade in", 9600, 9700, 100},
    };
    for (const Case& c : cases) {
        LimiterRig r;
        std::vector<float> out;
        size_t start = 0;
        for (const size_t until : {c.onAt, c.offAt, l.size()}) {
            const std::vector<float> a(l.begin() + start, l.begin() + until),
                b(rr.begin() + start, rr.begin() + until);
            const auto y = r.run(a, b, c.cycle);
            out.insert(out.end(), y.begin(), y.end());
            kr_bus_set_limiter(r.e.get(), 0, until == c.onAt, -1.0f);
            start = until;
        }
        for (int s = 0; s < 2; ++s) {
            const auto y = side(out, s);
            for (size_t i = 1; i < y.size(); ++i)
                ASSERT_LE(std::fabs(y[i] - y[i - 1]), 1.25f * steepest)
                    << c.name << ", side " << s << ", frame " << i;
            // Limited in between, clipped again after.
            if (c.offAt - c.onAt > 4800) {
                const std::vector<float> held(y.begin() + c.onAt + 480, y.begin() + c.offAt);
                EXPECT_LE(rig::peak(held), std::pow(10.0f, -1.0f / 20.0f)) << c.name;
            }
            EXPECT_EQ(rig::peak(std::vector<float>(y.end() - 4800, y.end())), 1.0f) << c.name;
        }
        EXPECT_EQ(kr_bus_get_limiter_reduction_db(r.e.get(), 0), 0.0f) << c.name;
    }
}

TEST(BusLimiter, CeilingIsClampedAndNaNIgnored) {
    LimiterRig r;
    kr_bus_set_limiter(r.e.get(), 0, 1, -30.0f);
    kr_bus_set_limiter(r.e.get(), 0, 1, std::nanf(""));
    const auto out = r.run(tone(500, 2.0, 0, 9600), tone(500, 2.0, 0, 9600));
    EXPECT_LE(rig::peak(out), std::pow(10.0f, -12.0f / 20.0f));
    EXPECT_GT(rig::peak(out), std::pow(10.0f, -12.5f / 20.0f));
    // Out of range indices do nothing and read as nothing.
    kr_bus_set_limiter(r.e.get(), KR_BUSES, 1, -1.0f);
    EXPECT_EQ(kr_bus_latency_frames(r.e.get(), KR_BUSES), 0u);
    EXPECT_EQ(kr_bus_get_limiter_reduction_db(r.e.get(), KR_BUSES), 0.0f);
}

} // namespace
