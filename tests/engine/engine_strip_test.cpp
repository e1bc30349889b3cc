// The strip chain measured from the outside: a signal through strip 0 to
// bus 0, looking at levels, responses and the dynamics' timing.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Mono signal into strip 0, stereo out of bus 0, in cycles of a fixed size.
struct StripRun {
    explicit StripRun(uint32_t cycle = 512) : cycle(cycle), path(cycle, e.get()) {}

    // Runs x (a multiple of the cycle long) and returns the output's left and right.
    std::pair<std::vector<float>, std::vector<float>>
    feed(const std::vector<float>& x, const std::function<void()>& perCycle = {}) {
        std::vector<float> l, r;
        for (size_t pos = 0; pos + cycle <= x.size(); pos += cycle) {
            std::copy_n(x.begin() + long(pos), cycle, path.in.samples(0).begin());
            path.run();
            for (uint32_t i = 0; i < cycle; ++i)
                l.push_back(path.left(i)), r.push_back(path.right(i));
            if (perCycle) perCycle();
        }
        return {l, r};
    }
    rig::Engine e = rig::make();
    uint32_t cycle;
    rig::MonoPath path;
};

std::vector<float> sine(double hz, float amplitude, double seconds, double rate = 48000) {
    std::vector<float> v(size_t(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * float(std::sin(2 * kPi * hz * double(i) / rate));
    return v;
}

std::vector<float> constant(float value, size_t frames) {
    return std::vector<float>(frames, value);
}

// Gain in dB of the steady second half of y against the same part of x.
float gainDb(const std::vector<float>& x, const std::vector<float>& y) {
    std::vector<float> a(x.begin() + long(x.size() / 2), x.end()),
        b(y.begin() + long(y.size() / 2), y.end());
    return rig::db(rig::rms(b) / rig::rms(a));
}

TEST(StripChain, DefaultsPassTheSignalBitForBitAfterTheFadeIn) {
    StripRun run;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    std::vector<float> x(512 * 8);
    for (auto& v : x) v = noise(random);
    const auto [l, r] = run.feed(x);
    EXPECT_LT(std::fabs(l[0]), std::fabs(x[0])); // fading in
    for (size_t i = 512; i < x.size(); ++i) {
        ASSERT_EQ(l[i], x[i]) << i;
        ASSERT_EQ(r[i], x[i]) << i;
    }
}

TEST(StripChain, FaderAndPanLaws) {
    const struct {
        float gainDb, pan, left, right;
    } cases[] = {
        {-59.9f, 0.0f, 0.0f, 0.0f},   {-59.8f, 0.0f, 0.00102329f, 0.00102329f},
        {-6.0206f, 0.0f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f, 1.0f},
        {0.0f, -0.5f, 1.0f, 0.5f},    {0.0f, 0.25f, 0.75f, 1.0f},
    };
    for (const auto& c : cases) {
        StripRun run;
        kr_strip_set_gain_db(run.e.get(), 0, c.gainDb);
        kr_strip_set_pan(run.e.get(), 0, c.pan);
        const auto [l, r] = run.feed(constant(1.0f, 1024));
        EXPECT_NEAR(l.back(), c.left, 1e-6f) << c.gainDb << " dB, pan " << c.pan;
        EXPECT_NEAR(r.back(), c.right, 1e-6f) << c.gainDb << " dB, pan " << c.pan;
    }
}

TEST(StripChain, EqualiserBandsAtChosenFrequencies) {
    const struct {
        float low, mid, high;
        double hz;
        float minDb, maxDb;
    } cases[] = {
        {12, 0, 0, 30, 11.0f, 12.05f},     // low shelf lifts the bass by close to 12 dB
        {12, 0, 0, 5000, -0.2f, 0.2f},     // ... and leaves the treble alone
        {0, -12, 0, 1000, -12.1f, -11.9f}, // the peak reaches its gain at its centre
        {0, -12, 0, 100, -0.6f, 0.0f},     {0, 0, 12, 15000, 11.0f, 12.05f}, // high shelf
        {0, 0, 12, 100, -0.05f, 0.05f},
    };
    for (const auto& c : cases) {
        StripRun run;
        kr_strip_set_eq(run.e.get(), 0, c.low, c.mid, c.high);
        const auto x = sine(c.hz, 0.1f, 1.0);
        const auto [l, r] = run.feed(std::vector<float>(x.begin(), x.begin() + 512 * 93));
        const float g = gainDb(std::vector<float>(x.begin(), x.begin() + 512 * 93), l);
        EXPECT_GT(g, c.minDb) << c.hz << " Hz";
        EXPECT_LT(g, c.maxDb) << c.hz << " Hz";
        EXPECT_NEAR(gainDb(std::vector<float>(x.begin(), x.begin() + 512 * 93), r), g, 1e-3);
    }
}

TEST(StripChain, HighShelfCornerFollowsTheRate) {
    // A +12 dB shelf is +6 dB at its corner: 8000 Hz at 96 kHz, 0.45 x rate at 16 kHz.
    const struct { double rate, corner; } cases[] = {{96000, 8000}, {16000, 7200}, {48000, 8000}};
    for (const auto& c : cases) {
        auto e = rig::make();
        kr_set_sample_rate(e.get(), c.rate);
        kr_strip_set_eq(e.get(), 0, 0, 0, 12);
        float silence[64] = {};
        AudioBufferList in{1, {{1, sizeof silence, silence}}};
        kr_process(e.get(), &in, nullptr, 64);
        const double* q = e->strips[0].eq_coef[2];
        const std::complex<double> z = std::polar(1.0, 2 * kPi * c.corner / c.rate);
        const auto h = (q[0] + q[1] / z + q[2] / (z * z)) / (1.0 + q[3] / z + q[4] / (z * z));
        EXPECT_NEAR(20 * std::log10(std::abs(h)), 6.0, 0.01) << c.rate;
    }
}

TEST(StripChain, GateHoldsEightyMillisecondsThenReleasesInSixty) {
    StripRun run(48);
    kr_strip_set_gate(run.e.get(), 0, 10.0f); // threshold -20 dBFS
    auto x = constant(0.5f, 4800);
    const auto quiet = sine(1000, rig::fromDb(-30), 1.5);
    x.insert(x.end(), quiet.begin(), quiet.end());
    std::vector<float> gains;
    run.feed(x, [&] { gains.push_back(run.e->strips[0].gate_gain); });
    // Loud until frame 4800, held open for 3840 frames (80 ms), closing from frame 8640.
    EXPECT_EQ(gains[8640 / 48 - 1], 1.0f);
    EXPECT_LT(gains[8640 / 48], 1.0f);
    // One 60 ms time constant later the gain is 1/e.
    EXPECT_NEAR(gains[(8640 + 2880) / 48 - 1], std::exp(-1.0f), 2e-3f);
    EXPECT_FLOAT_EQ(kr_strip_get_reduction_db(run.e.get(), 0), -80.0f);
}

TEST(StripChain, CompressorSettlesAtItsGainLaw) {
    StripRun run;
    kr_strip_set_comp(run.e.get(), 0, 10.0f);
    std::vector<float> square(512 * 40);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 ? 1.0f : -1.0f;
    const auto [l, r] = run.feed(square);
    // 20 dB of reduction below -24 dBFS at 6:1, 12 dB of make-up: -8 dB net.
    EXPECT_NEAR(rig::db(std::fabs(l.back())), -8.0f, 0.01f);
    EXPECT_NEAR(rig::db(std::fabs(r.back())), -8.0f, 0.01f);
    EXPECT_NEAR(kr_strip_get_reduction_db(run.e.get(), 0), -20.0f, 0.01f);
}

TEST(StripChain, CompressorSwitchesOnAbovePoint05) {
    const struct {
        float amount, level;
        bool reduces;
    } cases[] = {
        {0.05f, 1.0f, false},               // off: even full scale passes
        {0.06f, 1.0f, true},                // on, threshold -0.144 dBFS
        {0.06f, rig::fromDb(-0.3f), false}, // below that threshold
    };
    for (const auto& c : cases) {
        StripRun run;
        kr_strip_set_comp(run.e.get(), 0, c.amount);
        const auto [l, r] = run.feed(constant(c.level, 512 * 20));
        const float reduction = kr_strip_get_reduction_db(run.e.get(), 0);
        if (c.reduces) {
            EXPECT_LT(reduction, -0.001f) << c.amount;
            EXPECT_GT(reduction, -0.01f) << c.amount;
        } else {
            EXPECT_EQ(reduction, 0.0f) << c.amount << " at " << c.level;
        }
        if (c.amount <= 0.05f) {
            EXPECT_EQ(l.back(), c.level);
        }
    }
}

TEST(StripChain, MuteAndSoloFadeOutOverOneChunkWhileMetersMove) {
    for (const char* how : {"mute", "solo elsewhere"}) {
        StripRun run;
        run.feed(constant(0.5f, 1024));
        if (std::string(how) == "mute")
            kr_strip_set_mute(run.e.get(), 0, 1);
        else
            kr_strip_set_solo(run.e.get(), 3, 1);
        const auto [l, r] = run.feed(constant(0.5f, 1024));
        EXPECT_FLOAT_EQ(l[255], 0.25f) << how;
        EXPECT_EQ(l[511], 0.0f) << how;
        EXPECT_EQ(rig::peak(l, 512), 0.0f) << how;
        EXPECT_EQ(rig::peak(r, 512), 0.0f) << how;
        float ml = 0, mr = 0;
        kr_strip_get_meter(run.e.get(), 0, &ml, &mr);
        EXPECT_EQ(ml, 0.5f) << how;
    }
}

TEST(StripChain, AStrayNaNDoesNotPoisonTheFiltersForGood) {
    StripRun run;
    kr_strip_set_eq(run.e.get(), 0, 6, -3, 4);
    kr_strip_set_comp(run.e.get(), 0, 5);
    auto x = sine(440, 0.3f, 0.1);
    x.resize(512 * 8);
    x[700] = std::numeric_limits<float>::quiet_NaN();
    const auto [l, r] = run.feed(x);
    // The bus clip turns NaN into full scale: the chunk that carries it is lost.
    EXPECT_EQ(l[700], 1.0f);
    EXPECT_EQ(l[1023], 1.0f);
    // From the next chunk on the strip plays the sine again instead of staying pinned.
    const auto rest = std::vector<float>(l.begin() + 1024, l.end());
    EXPECT_LT(*std::max_element(rest.begin(), rest.end()), 0.9f);
    EXPECT_LT(*std::min_element(rest.begin(), rest.end()), -0.1f);
}

} // namespace
