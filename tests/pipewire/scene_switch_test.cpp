// Switching scenes while a tone plays, in the private session: the mixer
// model on the PipeWire backend, scenes loaded as a user would from a
// hotkey, the tone (the mixer's own player) moving between a hardware bus
// and a virtual one.
#include "model/meter_model.h"
#include "model/scene_book.h"
#include "tests/pipewire/model_session.h"

namespace {

constexpr double kTone = 0.3;
const Expected kSilence{};
const QString kSpeakers = QStringLiteral("korbelin_test_speakers");

class PipeWireSceneTest : public PipeWireModelTest {};

// One strip to one bus alone.
void sendOnly(StripModel& strip, int bus) {
    for (int b = 0; b < 5; ++b)
        if (strip.routes()[b] != (b == bus)) strip.toggleRoute(b);
}

// What the engine itself measures, for a failure's message: is the tone
// on the player's strip, and leaving through A1 and B1?
std::string meters(const MixerModel& model) {
    const auto level = [](const StereoLevel& l) {
        return std::to_string(l.left) + "/" + std::to_string(l.right);
    };
    const auto& strips = model.meters()->strips();
    const auto& buses = model.meters()->buses();
    if (strips.size() <= KR_PLAYER_STRIP || buses.size() < 4) return "; no meters yet";
    return "; meters: player " + level(strips[KR_PLAYER_STRIP]) + ", A1 " + level(buses[0]) +
           ", B1 " + level(buses[3]);
}

} // namespace

TEST_F(PipeWireSceneTest, SceneSwitchMovesAPlayingToneBetweenBuses) {
    MixerModel model(true);
    SceneBook scenes(model);
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    ASSERT_TRUE(model.driverTapsReachable());
    model.buses()[0]->setDeviceUID(kSpeakers);
    // The system-sound loopback would hear the player's stream as well.
    model.strips()[6]->setLoopSource(CA::LoopSource::off());

    // "Stream": the tone to B1 only, at 1024 frames. "Speakers": to A1 only,
    // at 512 frames, so that switching also rebuilds the engine.
    StripModel* input = model.strips()[KR_PLAYER_STRIP];
    sendOnly(*input, 3);
    model.setBufferFrames(1024);
    ASSERT_TRUE(settled(model));
    scenes.save(QStringLiteral("Stream"));
    sendOnly(*input, 0);
    model.setBufferFrames(512);
    ASSERT_TRUE(settled(model));
    scenes.save(QStringLiteral("Speakers"));

    scenes.load(QStringLiteral("Stream"));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.status().report.bufferFrames, 1024);

    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    StreamRecorder a1(kSpeakers, {"-P", "{ stream.capture.sink = true }"});
    std::optional<std::optional<QString>> loaded;
    model.loadPlayerFile(stereoToneFile(440, 660, kTone, 180),
                         [&](const std::optional<QString>& failure) { loaded = failure; });
    ASSERT_TRUE(waitFor(kWait, [&] { return loaded.has_value(); }));
    ASSERT_EQ(*loaded, std::nullopt) << loaded->value_or(QString()).toStdString();
    model.playPlayer();
    std::string heard;
    EXPECT_TRUE(hears(b1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard))
        << heard << meters(model);
    EXPECT_TRUE(hears(a1, kSilence, kSilence, kWait, &heard)) << heard << meters(model);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        scenes.load(QStringLiteral("Speakers"));
        ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
        EXPECT_EQ(model.status().report.bufferFrames, 512);
        EXPECT_TRUE(hears(a1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard))
            << heard << meters(model);
        EXPECT_TRUE(hears(b1, kSilence, kSilence, kWait, &heard)) << heard << meters(model);

        scenes.load(QStringLiteral("Stream"));
        ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
        EXPECT_TRUE(hears(b1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard))
            << heard << meters(model);
        EXPECT_TRUE(hears(a1, kSilence, kSilence, kWait, &heard)) << heard << meters(model);
    }
    model.shutdown();
}
