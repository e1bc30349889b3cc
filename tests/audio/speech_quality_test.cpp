// The noise suppressor on speech: phrases said by espeak-ng in white noise
// 10 dB below the voice, judged where the voice is and where noise is alone.
#include "audio/denoise/noise_suppressor.h"
#include "tests/audio/speech_fixture.h"

#include <gtest/gtest.h>

namespace {

using denoise::NoiseSuppressor;
using denoise::Strength;

std::vector<float> suppressed(const std::vector<float>& x, Strength strength, uint32_t cycle) {
    NoiseSuppressor ns;
    EXPECT_TRUE(ns.prepare(speech::kRate));
    ns.setStrength(strength);
    std::vector<float> left = x, right = x;
    for (size_t at = 0; at < x.size(); at += cycle) {
        const auto n = uint32_t(std::min<size_t>(cycle, x.size() - at));
        ns.process(left.data() + at, right.data() + at, n);
    }
    EXPECT_EQ(left, right) << "the same sound on both sides comes out the same";
    return left;
}

TEST(SpeechQualityTest, PausesGoDownAtLeast15DbWhenStrongAndSpeechKeepsItsLevel) {
    QString error;
    const std::optional<speech::Fixture> f = speech::make(speech::shortRecipe(), &error);
    ASSERT_TRUE(f) << error.toStdString();
    ASSERT_NEAR(f->snrDb, 10, 0.5);
    ASSERT_GE(f->pauses.size(), 100u) << "at least a second of noise alone to judge";
    ASSERT_GE(f->speech.size(), 100u);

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
            const std::vector<float> out = suppressed(f->mixed, c.strength, cycle);
            const size_t shift = speech::kBlock; // one 10 ms block late
            const double pauses = speech::levelDb(out, f->pauses, shift);
            const double voice = speech::levelDb(out, f->speech, shift);
            RecordProperty("pauses_down_db_" + std::to_string(int(c.strength)),
                           std::to_string(pauseOff - pauses));
            EXPECT_LT(pauses, pauseOff - c.pausesDownAtLeast) << pauseOff << " -> " << pauses;
            EXPECT_NEAR(voice, speechOff, 3) << speechOff << " -> " << voice;
        }
    }
}

} // namespace
