// The noise suppressor on speech: phrases said by espeak-ng in white noise
// 10 dB below the voice, judged where the voice is and where noise is alone.
#include "tests/audio/speech_fixture.h"
#include "tests/audio/suppressed.h"

#include <gtest/gtest.h>

namespace {

using denoise::Strength;

TEST(SpeechQualityTest, PausesGoDownAtLeast15DbWhenStrongAndSpeechKeepsItsLevel) {
    QString error;
    const std::optional<speech::Fixture> f = speech::make(speech::shortRecipe(), &error);
    ASSERT_TRUE(f) << error.toStdString();
    // The limits below are meant for this distance, so a fixture that misses it ends the test
    // here.
    ASSERT_NEAR(f->snrDb, 10, 0.5);
    ASSERT_GE(f->pauses.size(), 100u) << "at least a second of noise alone to judge";
    ASSERT_GE(f->speech.size(), 100u);

    // Both references come from the input, which is not late and so needs no shift.
    const double pauseOff = speech::levelDb(f->mixed, f->pauses);
    const double speechOff = speech::levelDb(f->mixed, f->speech);
    const struct {
        Strength strength;
        double pausesDownAtLeast;
    } cases[] = {{Strength::mild, 8}, {Strength::strong, 15}};
    for (const auto& c : cases) {
        for (uint32_t cycle : {128u, 512u}) {
            SCOPED_TRACE(testing::Message()
                         << "strength " << int(c.strength) << ", cycle " << cycle);
            const speech::Suppressed out =
                speech::suppressed(f->mixed, c.strength, cycle, speech::kRate);
            ASSERT_TRUE(out.prepared);
            EXPECT_EQ(out.left, out.right) << "the same sound on both sides comes out the same";
            // The stretches were found on the input's timeline. Without the shift, late voice
            // could reach into a pause and hide the suppression; stretches moved past the end drop
            // out.
            const double pauses = speech::levelDb(out.left, f->pauses, out.latency);
            const double voice = speech::levelDb(out.left, f->speech, out.latency);
            RecordProperty("pauses_down_db_" + std::to_string(int(c.strength)),
                           std::to_string(pauseOff - pauses));
            // The noise lies near -30 dBFS, so mild has to bring the pauses below about -38 and
            // strong below about -45.
            EXPECT_LT(pauses, pauseOff - c.pausesDownAtLeast) << pauseOff << " -> " << pauses;
            // Checked in both directions, so turning everything down cannot pass as suppression.
            EXPECT_NEAR(voice, speechOff, 3) << speechOff << " -> " << voice;
        }
    }
}

} // namespace
