// Noise suppression on a microphone strip in the private session: speech
// said by espeak-ng in white noise 10 dB below it is played into the test
// microphone, the engine sends that strip to B1, and B1 is recorded, once
// with suppression off and once strong.
#include "pw_session.h"

#include "audio/engine_controller.h"
#include "tests/audio/speech_fixture.h"

#include <climits>

namespace {

constexpr uint32_t kB1 = 3;
constexpr float kOnset = 1e-3f; // the noise starts well above this; the graph is silent before it

RoutingPlan micToB1() {
    RoutingPlan plan;
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.sampleRate = 48000;
    plan.bufferFrames = 512;
    plan.strips[0] = RoutingPlan::Source{QStringLiteral("korbelin_test_mic"), 0, 1};
    plan.buses[0] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    plan.buses[kB1] = RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0};
    return plan;
}

// What B1 carried of the fixture, from its first sound on, placed by the
// graph's clock: a sample the recording lost to an xrun stays NaN, so the
// stretches it spoils are left out rather than misread. Played again when
// its start could not be placed or its driver started again under it.
// Empty with `why` when the fixture never came.
std::vector<float> recordThrough(const QString& file, size_t length, std::string* why) {
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    const verdict::Capture& c = b1.capture();
    using State = verdict::Onset::State;
    verdict::Place from{0, INT64_MIN};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        *why = "attempt " + std::to_string(attempt) + ": ";
        // Each sample is looked at once: the recorder is read on this
        // thread, and a wait that rescans everything starves it.
        verdict::Onset onset(from, kOnset);
        // The start shows only after quiet: a stopped player's sound may
        // still be on its way.
        if (!PipeWireTest::waitFor(15, [&] {
                return onset.scan(c) == State::Looking &&
                       onset.quiet() >= verdict::Onset::kQuietBefore;
            })) {
            *why += "B1 was never recorded quiet";
            return {};
        }
        auto player = play(file, QStringLiteral("korbelin_test_mic_feed"));
        State state = State::Looking;
        bool moved = false; // to another timeline before the fixture ended
        const bool whole = PipeWireTest::waitFor(60, [&] {
            state = onset.scan(c);
            if (state == State::Unplaceable) return true;
            if (state == State::Looking) return false;
            const verdict::Run& last = c.runs.back();
            moved = last.timeline != c.runs[onset.at().run].timeline;
            return moved || last.end() >= onset.at().position + int64_t(length);
        });
        if (state == State::Looking) {
            *why += "the fixture never arrived; runs " + std::to_string(c.runs.size()) +
                    ", xruns " + std::to_string(c.xruns.size());
            return {};
        }
        if (state == State::Unplaceable || moved) {
            *why += moved ? "the driver started again" : "its start fell in a gap";
            from = onset.at();
            continue;
        }
        std::vector<float> heard(length, std::nanf(""));
        const verdict::Place start = onset.at();
        for (const verdict::Run& r : c.runs) {
            if (r.timeline != c.runs[start.run].timeline) continue;
            for (size_t i = 0; i < r.left.size(); ++i) {
                const int64_t p = r.position + int64_t(i) - start.position;
                if (p >= 0 && p < int64_t(length)) heard[size_t(p)] = r.left[i];
            }
        }
        *why += whole ? "recorded whole" : "the recording ended early";
        return heard;
    }
    return {};
}

class PipeWireDenoiseTest : public PipeWireTest {};

TEST_F(PipeWireDenoiseTest, AMicrophonesPausesGoQuietAndItsSpeechKeepsItsLevel) {
    QString error;
    const std::optional<speech::Fixture> f = speech::make(speech::shortRecipe(), &error);
    ASSERT_TRUE(f) << error.toStdString();
    const QString file = tempPath(QStringLiteral("speech-in-noise.wav"));
    ASSERT_TRUE(speech::writeStereoWav(file, f->mixed));

    EngineController controller;
    for (uint32_t b = 0; b < KR_BUSES; ++b) kr_strip_set_route(controller.engine(), 0, b, b == kB1);
    EngineReport report;
    ASSERT_NO_THROW(report = controller.start(micToB1(), true));
    ASSERT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
    EXPECT_EQ(report.denoiseLatencyFrames, 480);

    struct Measured {
        double pauses = 0, speech = 0;
    };
    Measured off, strong;
    for (auto [strength, into] :
         {std::pair{denoise::Strength::off, &off}, std::pair{denoise::Strength::strong, &strong}}) {
        controller.denoise().setStrength(0, strength);
        std::string why;
        const std::vector<float> heard = recordThrough(file, f->mixed.size(), &why);
        ASSERT_FALSE(heard.empty()) << why;
        // Most of each kind of stretch must be there to judge.
        size_t pauses = 0, voiced = 0;
        into->pauses = speech::levelDb(heard, f->pauses, 0, &pauses);
        into->speech = speech::levelDb(heard, f->speech, 0, &voiced);
        ASSERT_GE(pauses * 10, f->pauses.size() * 9) << why;
        ASSERT_GE(voiced * 10, f->speech.size() * 9) << why;
    }
    RecordProperty("pauses_down_db", std::to_string(off.pauses - strong.pauses));
    RecordProperty("speech_change_db", std::to_string(strong.speech - off.speech));
    EXPECT_LT(strong.pauses, off.pauses - 15) << off.pauses << " -> " << strong.pauses;
    EXPECT_NEAR(strong.speech, off.speech, 3) << off.speech << " -> " << strong.speech;
    // Off, B1 carries the fixture as played: the voice 10 dB over the noise.
    EXPECT_NEAR(off.speech - off.pauses, 10, 1.5) << off.speech << " / " << off.pauses;
}

} // namespace
