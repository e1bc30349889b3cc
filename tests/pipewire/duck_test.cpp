// Ducking in the private session: music played into Korbelin_Input (strip
// Virtuális) and a voice into Korbelin_AUX, both to B1; while the voice
// plays, B1 carries the music 12 dB lower, and the music's full level again
// once the voice stops, or while the voice's strip is muted.
#include "tests/pipewire/model_session.h"

namespace {

constexpr double kMusic = 0.3, kVoice = 0.2;
constexpr int kB1 = 3;
constexpr uint32_t kMusicStrip = 3, kVoiceStrip = 4;

class PipeWireDuckTest : public PipeWireModelTest {};

void sendOnly(StripModel& strip, int bus) {
    for (int b = 0; b < 5; ++b)
        if (strip.routes()[b] != (b == bus)) strip.toggleRoute(b);
}

Expected tones(std::vector<std::pair<double, double>> t) {
    return {std::move(t)};
}

} // namespace

TEST_F(PipeWireDuckTest, AVoiceOnAuxLowersTheMusicOnB1ByTheSetAmount) {
    MixerModel model(true);
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    ASSERT_TRUE(model.driverTapsReachable());
    model.strips()[6]->setLoopSource(CA::LoopSource::off());
    model.setBufferFrames(1024);
    StripModel& music = *model.strips()[kMusicStrip];
    StripModel& voice = *model.strips()[kVoiceStrip];
    sendOnly(music, kB1);
    sendOnly(voice, kB1);
    music.setGainDb(0);
    voice.setGainDb(0);
    ASSERT_TRUE(music.setDuckBy(int(kVoiceStrip)));
    ASSERT_TRUE(settled(model));

    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    const auto musicPlayer = play(toneFile(440, kMusic, 240), QStringLiteral("Korbelin_Input"));
    std::string heard;
    const Expected full = tones({{440, kMusic}});
    EXPECT_TRUE(hears(b1, full, full, kWait, &heard)) << heard;

    const double ducked = kMusic * std::pow(10.0, -12.0 / 20);
    const Expected under = tones({{440, ducked}, {1000, kVoice}});
    {
        const auto voicePlayer = play(toneFile(1000, kVoice, 240), QStringLiteral("Korbelin_AUX"));
        EXPECT_TRUE(hears(b1, under, under, kWait, &heard)) << heard;
        EXPECT_LT(model.meters()->ducking().value(int(kMusicStrip)), -11.0f);

        // Muted, the voice is neither heard nor lowers the music.
        voice.setMute(true);
        EXPECT_TRUE(hears(b1, full, full, kWait, &heard)) << heard;
        voice.setMute(false);
        EXPECT_TRUE(hears(b1, under, under, kWait, &heard)) << heard;
    }
    // The voice stopped: the music comes back.
    EXPECT_TRUE(hears(b1, full, full, kWait, &heard)) << heard;
    model.shutdown();
}
