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

// What B1 carried of the whole fixture, from its first sound; empty with
// `why` when the recording never held all of it in one piece. `broken`: the
// fixture began but the recording broke off inside it, as an xrun does.
std::vector<float> recordThrough(const QString& file, size_t length, std::string* why,
                                 bool* broken) {
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    if (!PipeWireTest::waitFor(15, [&] { return b1.frames() >= 4800; })) {
        *why = "B1 was never recorded";
        return {};
    }
    auto player = play(file, QStringLiteral("korbelin_test_mic_feed"));
    // Each sample is looked at once: the recorder is read on this thread, and
    // a wait that rescans everything starves it.
    std::vector<float> heard;
    *broken = false;
    size_t run = 0, at = 0, quiet = 0;
    std::optional<size_t> onset;
    PipeWireTest::waitFor(60, [&] {
        const auto& runs = b1.capture().runs;
        for (; run < runs.size(); ++run, at = 0, quiet = 0, onset.reset()) {
            const std::vector<float>& x = runs[run].left;
            for (; !onset && at < x.size(); ++at) {
                // The fixture's first sound, after silence: not a run that
                // begins in the middle of it.
                if (std::fabs(x[at]) <= kOnset)
                    ++quiet;
                else if (quiet >= 4800)
                    onset = at;
                else
                    quiet = 0;
            }
            if (onset && x.size() - *onset >= length) {
                heard.assign(x.begin() + ptrdiff_t(*onset), x.begin() + ptrdiff_t(*onset + length));
                return true;
            }
            if (run + 1 == runs.size()) break; // this run may grow
            if (onset) return *broken = true;
        }
        return false;
    });
    if (heard.empty()) {
        *why = std::string(*broken ? "the recording broke off inside the fixture"
                                   : "the fixture never arrived whole") +
               "; runs (frames/peak):";
        for (const verdict::Run& run : b1.capture().runs) {
            float peak = 0;
            for (float v : run.left) peak = std::max(peak, std::fabs(v));
            *why += " " + std::to_string(run.left.size()) + "/" + std::to_string(peak);
        }
        *why += "; xruns " + std::to_string(b1.capture().xruns.size()) + ", wanted " +
                std::to_string(length);
    }
    return heard;
}

class PipeWireDenoiseTest : public PipeWireTest {};

TEST_F(PipeWireDenoiseTest, AMicrophonesPausesGoQuietAndItsSpeechKeepsItsLevel) {
    speech::Recipe recipe;
    recipe.phrases = {QStringLiteral("A Korbelin zajszűrője meghagyja a beszédet."),
                      QStringLiteral("A ventilátor zúgását viszont elnyomja.")};
    QString error;
    const std::optional<speech::Fixture> f = speech::make(recipe, &error);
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
        // A recording an xrun broke is heard again; anything else is a failure.
        std::string why;
        std::vector<float> heard;
        bool broken = true;
        for (int attempt = 0; attempt < 3 && heard.empty() && broken; ++attempt)
            heard = recordThrough(file, f->mixed.size(), &why, &broken);
        ASSERT_FALSE(heard.empty()) << why;
        into->pauses = speech::levelDb(heard, f->pauses);
        into->speech = speech::levelDb(heard, f->speech);
    }
    RecordProperty("pauses_down_db", std::to_string(off.pauses - strong.pauses));
    RecordProperty("speech_change_db", std::to_string(strong.speech - off.speech));
    EXPECT_LT(strong.pauses, off.pauses - 15) << off.pauses << " -> " << strong.pauses;
    EXPECT_NEAR(strong.speech, off.speech, 3) << off.speech << " -> " << strong.speech;
    // Off, B1 carries the fixture as played: the voice 10 dB over the noise.
    EXPECT_NEAR(off.speech - off.pauses, 10, 1.5) << off.speech << " / " << off.pauses;
}

} // namespace
