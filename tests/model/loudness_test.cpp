// The loudness meters against the minimum cases of EBU Tech 3341 (and the
// first two of Tech 3342 for the range): sines generated here, played through
// the running engine's B1 bus into its loudness ring and drained by the
// meter's own thread, faster than real time.
#include "engine/kr_engine.h"
#include "model/loudness_analyser.h"
#include "model/loudness_meter.h"

#include <QCoreApplication>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kB1 = 3;
constexpr uint32_t kCycle = 1024;
constexpr uint32_t kDrainEvery = 32768; // frames; the ring holds 65536

struct Tone {
    double dbfs; // the sine's peak
    double seconds;
    double hz = 1000; // 0: a quarter of the rate
    double phaseDeg = 0;
    // A raised-cosine rise: a sine that starts on a non-zero sample rings,
    // and that step's true peak is above the sine's own.
    double fadeInMs = 0;
};

struct EngineDeleter {
    void operator()(kr_engine* e) const { kr_engine_destroy(e); }
};

class Loudness : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "loudness_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

// A stereo input on strip 0 routed to B1 alone, everything at unity.
struct Rig {
    explicit Rig(double rate) : rate(rate), meter(e.get(), rate) {
        kr_set_sample_rate(e.get(), rate);
        kr_strip_set_channels(e.get(), 0, 0, 1);
        kr_strip_set_route(e.get(), 0, kB1, 1);
        meter.setEnabled(true);
        // The strip's first cycle ramps in from silence.
        std::vector<float> quiet(2 * kCycle, 0.0f);
        cycle(quiet.data());
        resetNow(-1);
    }
    // The reset takes effect when the meter's queue runs it; the drain waits
    // for that, so no frame played afterwards goes to the old states.
    void resetNow(int bus) {
        meter.reset(bus);
        meter.drain();
    }
    void cycle(float* frames) {
        struct {
            uint32_t count = 1;
            AudioBuffer buffer;
        } in;
        in.buffer = {2, uint32_t(2 * kCycle * sizeof(float)), frames};
        kr_process(e.get(), reinterpret_cast<AudioBufferList*>(&in), nullptr, kCycle);
    }
    // Plays the tones one after another, phase-continuous, and takes in the
    // last frames; the meter's timer drains too, the drains here only make
    // sure that the ring never overruns.
    // With watch, the readings are also taken in and handed over every
    // `watchFrames` frames, with the frames played so far.
    using Watch = std::function<void(uint64_t played, const LoudnessReading&)>;
    LoudnessReading play(const std::vector<Tone>& tones, std::vector<float>* copy = nullptr,
                         uint32_t watchFrames = 0, const Watch& watch = {}) {
        std::vector<float> block(2 * kCycle);
        uint32_t used = 0, sinceDrain = 0, sinceWatch = 0;
        uint64_t played = 0;
        for (const Tone& t : tones) {
            const double amplitude = std::pow(10.0, t.dbfs / 20.0);
            const double hz = t.hz > 0 ? t.hz : rate / 4;
            const auto frames = uint64_t(std::llround(t.seconds * rate));
            const double rise = t.fadeInMs * rate / 1000;
            for (uint64_t k = 0; k < frames; ++k, ++n) {
                const double shape = double(k) < rise
                                         ? 0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / rise)
                                         : 1;
                const double x = shape * amplitude *
                                 std::sin(2 * std::numbers::pi * hz * double(n) / rate +
                                          t.phaseDeg * std::numbers::pi / 180);
                block[2 * used] = block[2 * used + 1] = float(x);
                if (++used < kCycle) continue;
                cycle(block.data());
                if (copy) copy->insert(copy->end(), block.begin(), block.end());
                used = 0;
                played += kCycle;
                if (watch && (sinceWatch += kCycle) >= watchFrames) {
                    meter.drain();
                    watch(played, meter.readings()[kB1]);
                    sinceWatch = 0;
                }
                if ((sinceDrain += kCycle) >= kDrainEvery) {
                    meter.drain();
                    sinceDrain = 0;
                }
            }
        }
        // The last part cycle would pad with silence: its frames are left out.
        meter.drain();
        EXPECT_EQ(meter.droppedFrames(), 0u);
        return meter.readings()[kB1];
    }

    double rate;
    std::unique_ptr<kr_engine, EngineDeleter> e{kr_engine_create()};
    LoudnessMeter meter;
    uint64_t n = 0;
};

struct LoudnessCase {
    const char* name;
    std::vector<Tone> tones;
    double integrated;
    bool steady = false; // momentary and short-term read it too
    double range = -1;   // LU, checked to 1 LU when given
};

TEST_F(Loudness, Tech3341MinimumCasesThroughBusB1) {
    const std::vector<LoudnessCase> cases = {
        {"case 1: -23 dBFS, 20 s", {{-23, 20}}, -23.0, true},
        {"case 2: -33 dBFS, 20 s", {{-33, 20}}, -33.0, true},
        {"case 3: -36/-23/-36 dBFS, 10/60/10 s", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
        {"case 4: -72/-36/-23/-36/-72 dBFS, 10/10/60/10/10 s",
         {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}},
         -23.0},
        {"case 5: -26/-20/-26 dBFS, 20/20.1/20 s", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
        {"range 10 LU: -20/-30 dBFS, 20/20 s", {{-20, 20}, {-30, 20}}, -22.6, false, 10},
        {"range 5 LU: -20/-15 dBFS, 20/20 s", {{-20, 20}, {-15, 20}}, -16.8, false, 5},
    };
    for (const LoudnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(48000);
        const LoudnessReading got = r.play(c.tones);
        RecordProperty(c.name, QStringLiteral("M %1 S %2 I %3 LRA %4")
                                   .arg(got.momentary, 0, 'f', 2)
                                   .arg(got.shortTerm, 0, 'f', 2)
                                   .arg(got.integrated, 0, 'f', 2)
                                   .arg(got.range, 0, 'f', 2)
                                   .toStdString());
        EXPECT_NEAR(got.integrated, c.integrated, 0.1);
        if (c.steady) {
            EXPECT_NEAR(got.momentary, c.integrated, 0.1);
            EXPECT_NEAR(got.shortTerm, c.integrated, 0.1);
        }
        if (c.range >= 0) {
            EXPECT_NEAR(got.range, c.range, 1.0);
        }
        // The other buses heard nothing.
        const LoudnessReading a1 = r.meter.readings()[0];
        EXPECT_EQ(a1.integrated, LoudnessReading::kNone);
        EXPECT_EQ(a1.truePeak, LoudnessReading::kNone);
    }
}

// Tech 3341 cases 9 and 12: tones that alternate within the short-term and
// the momentary window read -23.0 LUFS steadily once the window is full.
TEST_F(Loudness, Tech3341SteadyShortTermAndMomentaryOfAlternatingTones) {
    {
        SCOPED_TRACE("case 9: -20/-30 dBFS, 1.34/1.66 s, 5 times");
        Rig r(48000);
        std::vector<Tone> tones;
        for (int i = 0; i < 5; ++i) tones.insert(tones.end(), {{-20, 1.34}, {-30, 1.66}});
        int checked = 0;
        r.play(tones, nullptr, 4800, [&](uint64_t played, const LoudnessReading& now) {
            if (played < 3 * 48000) return;
            EXPECT_NEAR(now.shortTerm, -23.0, 0.1) << played;
            ++checked;
        });
        EXPECT_GT(checked, 100);
    }
    {
        SCOPED_TRACE("case 12: -20/-30 dBFS, 0.18/0.22 s, 25 times");
        Rig r(48000);
        std::vector<Tone> tones;
        for (int i = 0; i < 25; ++i) tones.insert(tones.end(), {{-20, 0.18}, {-30, 0.22}});
        int checked = 0;
        r.play(tones, nullptr, 1024, [&](uint64_t played, const LoudnessReading& now) {
            if (played < 48000 * 4 / 10) return;
            EXPECT_NEAR(now.momentary, -23.0, 0.1) << played;
            ++checked;
        });
        EXPECT_GT(checked, 400);
    }
}

struct PeakCase {
    const char* name;
    double rate;
    Tone tone;
    double truePeak; // dBTP
};

TEST_F(Loudness, Tech3341TruePeakCasesWithinTolerance) {
    // Sample peaks below the true peak by 0, 3, 1.25 and 0.69 dB; the last
    // has samples at exactly full scale, which the bus's clip lets through.
    const std::vector<PeakCase> cases = {
        {"case 15: 1/4 fs, 0 deg", 48000, {-6, 1, 0, 0, 10}, -6.0},
        {"case 16: 1/4 fs, 45 deg", 48000, {-6, 1, 0, 45, 10}, -6.0},
        {"case 17: 1/6 fs, 60 deg", 48000, {-6, 1, 8000, 60, 10}, -6.0},
        {"case 18: 1/8 fs, 67.5 deg", 48000, {-6, 1, 6000, 67.5, 10}, -6.0},
        {"case 19: 1/4 fs, 45 deg, +3 dBTP",
         48000,
         {20 * std::log10(std::sqrt(2.0)), 1, 0, 45, 10},
         3.0},
        {"44.1 kHz: 1/4 fs, 45 deg", 44100, {-6, 1, 0, 45, 10}, -6.0},
    };
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.rate);
        const double got = r.play({c.tone}).truePeak;
        RecordProperty(c.name, QString::number(got, 'f', 3).toStdString());
        EXPECT_GE(got, c.truePeak - 0.4);
        EXPECT_LE(got, c.truePeak + 0.2);
    }
}

TEST_F(Loudness, ResetStartsIntegrationRangeAndPeakAfresh) {
    Rig r(48000);
    r.play({{-13, 5}, {-23, 5}});
    ASSERT_GT(r.meter.readings()[kB1].integrated, -20.0);
    r.resetNow(int(kB1));
    const LoudnessReading got = r.play({{-33, 10}});
    EXPECT_NEAR(got.integrated, -33.0, 0.1);
    EXPECT_NEAR(got.truePeak, -33.0, 0.2);
    EXPECT_LT(got.range, 1.0);
}

TEST_F(Loudness, TurningOffForgetsAndTurningOnStartsAfresh) {
    Rig r(48000);
    r.play({{-13, 5}});
    r.meter.setEnabled(false);
    EXPECT_EQ(r.meter.readings()[kB1], LoudnessReading{});
    std::vector<float> quiet(2 * kCycle, 0.25f);
    r.cycle(quiet.data()); // heard by no one: the ring is off
    r.meter.setEnabled(true);
    EXPECT_NEAR(r.play({{-33, 5}}).integrated, -33.0, 0.1);
}

TEST_F(Loudness, ARateChangeMeasuresAtTheNewRate) {
    // A 25 Hz tone sits on the slope of the weighting's high-pass, where the
    // reading depends on the rate the states assume.
    Rig r(48000);
    r.meter.setSampleRate(44100);
    kr_set_sample_rate(r.e.get(), 44100);
    r.rate = 44100;
    std::vector<float> played;
    const LoudnessReading got = r.play({{-20, 5, 25}}, &played);

    LoudnessAnalyser right(44100), wrong(48000);
    std::vector<float> frames(KR_LOUD_CHANNELS * (played.size() / 2), 0.0f);
    for (size_t i = 0; i < played.size() / 2; ++i) {
        frames[KR_LOUD_CHANNELS * i + 2 * kB1] = played[2 * i];
        frames[KR_LOUD_CHANNELS * i + 2 * kB1 + 1] = played[2 * i + 1];
    }
    right.add(frames.data(), uint32_t(played.size() / 2));
    wrong.add(frames.data(), uint32_t(played.size() / 2));
    const double expected = right.reading(int(kB1)).integrated;
    ASSERT_GT(std::fabs(expected - wrong.reading(int(kB1)).integrated), 0.3)
        << "the tone does not tell the rates apart";
    EXPECT_NEAR(got.integrated, expected, 0.05);
}

} // namespace
