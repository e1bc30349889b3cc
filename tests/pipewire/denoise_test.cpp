// Noise suppression on a microphone strip in the private session: speech
// said by espeak-ng in white noise 10 dB below it is played into the test
// microphone, the engine sends that strip to B1, and B1 is recorded, once
// with suppression off and once strong.
#include "pw_session.h"

#include "audio/engine_controller.h"
#include "tests/audio/speech_fixture.h"

#include <optional>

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
// stretches it spoils are left out rather than misread. Empty with `why`
// when the fixture never came.
std::vector<float> recordThrough(const QString& file, size_t length, std::string* why) {
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    if (!PipeWireTest::waitFor(15, [&] { return b1.frames() >= 4800; })) {
        *why = "B1 was never recorded";
        return {};
    }
    auto player = play(file, QStringLiteral("korbelin_test_mic_feed"));
    // Each sample is looked at once: the recorder is read on this thread, and
    // a wait that rescans everything starves it.
    size_t run = 0, at = 0, quiet = 0;
    std::optional<verdict::Place> start; // the fixture's first sample on the clock
    const bool whole = PipeWireTest::waitFor(60, [&] {
        const auto& runs = b1.capture().runs;
        for (; !start && run < runs.size(); ++run, at = 0, quiet = 0) {
            const std::vector<float>& x = runs[run].left;
            for (; at < x.size(); ++at) {
                // The first sound after silence: not a run that begins in the
                // middle of the fixture.
                if (std::fabs(x[at]) <= kOnset) {
                    ++quiet;
                } else if (quiet >= 4800) {
                    start = verdict::Place{run, runs[run].position + int64_t(at)};
                    break;
                } else {
                    quiet = 0;
                }
            }
            if (start || run + 1 == runs.size()) break; // the last run may grow
        }
        if (!start) return false;
        const verdict::Run& last = runs.back();
        return last.timeline == runs[start->run].timeline &&
               last.end() >= start->position + int64_t(length);
    });
    if (!start) {
        *why = "the fixture never arrived; xruns " + std::to_string(b1.capture().xruns.size());
        return {};
    }
    const auto& runs = b1.capture().runs;
    std::vector<float> heard(length, std::nanf(""));
    for (const verdict::Run& r : runs) {
        if (r.timeline != runs[start->run].timeline) continue;
        for (size_t i = 0; i < r.left.size(); ++i) {
            const int64_t p = r.position + int64_t(i) - start->position;
            if (p >= 0 && p < int64_t(length)) heard[size_t(p)] = r.left[i];
        }
    }
    if (!whole) *why = "the recording ended early";
    return heard;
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
