// Ducking through the engine: a music tone on strip 3 and a voice tone on
// strip 0, both into bus A1, the voice keying the music down.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kMusic = 3, kVoice = 0;
// 240 frames hold whole periods of both tones, so each window sees the music alone.
constexpr double kMusicHz = 200, kVoiceHz = 1000;
constexpr uint32_t kWindow = 240;
constexpr float kMusicAmplitude = 0.3f;

// Frames where the voice plays: from 0.5 s for one second.
constexpr uint32_t kVoiceOn = kRate / 2, kVoiceOff = kVoiceOn + kRate, kLength = 5 * kRate / 2;

struct Mix {
    explicit Mix(uint32_t cycle) : cycle(cycle), in({{4, cycle}}), out({{2, cycle}}) {
        kr_strip_set_channels(e.get(), kVoice, 0, 1);
        kr_strip_set_channels(e.get(), kMusic, 2, 3);
        kr_strip_set_route(e.get(), kVoice, 0, 1);
        kr_strip_set_route(e.get(), kMusic, 0, 1);
        kr_bus_set_channels(e.get(), 0, 0, 1);
    }
    // Runs the whole scene; voice is the voice's amplitude. Returns the bus's
    // left side; perCycle runs after every cycle with the frame reached.
    std::vector<float> run(float voice, const std::function<void(uint32_t)>& perCycle = {}) {
        std::vector<float> left;
        for (uint32_t pos = 0; pos + cycle <= kLength; pos += cycle) {
            for (uint32_t i = 0; i < cycle; ++i) {
                const uint32_t t = pos + i;
                const float v = t >= kVoiceOn && t < kVoiceOff
                                    ? voice * float(std::sin(2 * kPi * kVoiceHz * t / kRate))
                                    : 0.0f;
                const float m = kMusicAmplitude * float(std::sin(2 * kPi * kMusicHz * t / kRate));
                in.at(0, i, 0) = in.at(0, i, 1) = v;
                in.at(0, i, 2) = in.at(0, i, 3) = m;
            }
            kr_process(e.get(), in.list(), out.list(), cycle);
            for (uint32_t i = 0; i < cycle; ++i) left.push_back(out.at(0, i, 0));
            if (perCycle) perCycle(pos + cycle);
        }
        return left;
    }
    void duck(int32_t key, float depth = -12, float threshold = -40) {
        kr_strip_set_duck_by(e.get(), kMusic, key);
        kr_strip_set_duck_db(e.get(), kMusic, depth);
        kr_strip_set_duck_threshold_db(e.get(), kMusic, threshold);
    }
    rig::Engine e = rig::make();
    uint32_t cycle;
    rig::BufferList in, out;
};

// The music's level in dB against its own amplitude, in the window starting at frame.
float musicDb(const std::vector<float>& y, uint32_t frame) {
    std::complex<double> sum = 0;
    for (uint32_t i = frame; i < frame + kWindow; ++i)
        sum += double(y[i]) * std::polar(1.0, -2 * kPi * kMusicHz * i / kRate);
    return rig::db(float(2 * std::abs(sum) / kWindow) / kMusicAmplitude);
}

uint32_t ms(uint32_t milliseconds) {
    return milliseconds * kRate / 1000;
}

// Whole cycles, cycles that split the attack, and cycles longer than a chunk.
class Ducking : public testing::TestWithParam<uint32_t> {};

TEST_P(Ducking, LowersTheMusicWithinTheAttackAndReturnsAfterHoldAndRelease) {
    for (const float depth : {-12.0f, -25.0f}) {
        Mix mix(GetParam());
        mix.duck(int32_t(kVoice), depth);
        float reported = 0;
        const auto y = mix.run(0.25f, [&](uint32_t frame) {
            if (frame > kVoiceOn + ms(20) && frame < kVoiceOff)
                reported = std::min(reported, kr_strip_get_duck_db(mix.e.get(), kMusic));
        });
        EXPECT_NEAR(musicDb(y, kVoiceOn - ms(100)), 0, 0.05) << "before the voice";
        // The first whole window after the attack, then the voice's middle.
        EXPECT_NEAR(musicDb(y, kVoiceOn + ms(10)), depth, 1.0) << depth;
        EXPECT_NEAR(musicDb(y, kVoiceOn + ms(500)), depth, 1.0) << depth;
        EXPECT_NEAR(reported, depth, 0.1);
        // Held for 150 ms after the voice, then up over 400 ms.
        EXPECT_NEAR(musicDb(y, kVoiceOff + ms(140) - kWindow), depth, 1.0) << "held";
        const float halfway = musicDb(y, kVoiceOff + ms(350) - kWindow / 2);
        EXPECT_GT(halfway, depth + 3) << "on the way up";
        EXPECT_LT(halfway, -3) << "on the way up";
        EXPECT_NEAR(musicDb(y, kVoiceOff + ms(560)), 0, 0.05) << "back";
        EXPECT_EQ(kr_strip_get_duck_db(mix.e.get(), kMusic), 0.0f) << "lamp off";
    }
}

TEST_P(Ducking, OffMutedSilentOrQuietKeysLeaveTheOutputBitForBit) {
    Mix plain(GetParam());
    const auto today = plain.run(0.25f);
    struct Case {
        const char* name;
        std::function<void(Mix&)> setup;
        float voice;
    };
    const Case cases[] = {
        {"depth and threshold set, no key", [](Mix& m) { m.duck(-1, -30, -60); }, 0.25f},
        {"keyed by itself", [](Mix& m) { m.duck(int32_t(kMusic)); }, 0.25f},
        {"keyed by a strip out of range", [](Mix& m) { m.duck(KR_STRIPS); }, 0.25f},
        {"silent key", [](Mix& m) { m.duck(int32_t(kVoice)); }, 0.0f},
        {"key below the threshold", [](Mix& m) { m.duck(int32_t(kVoice), -12, -6); }, 0.25f},
        {"depth 0 dB", [](Mix& m) { m.duck(int32_t(kVoice), 0); }, 0.25f},
    };
    for (const Case& c : cases) {
        Mix mix(GetParam());
        c.setup(mix);
        Mix silentReference(GetParam());
        const auto expected = c.voice == 0.0f ? silentReference.run(0.0f) : today;
        EXPECT_EQ(mix.run(c.voice), expected) << c.name;
    }
    // A muted key: the voice is off the bus, and the music as it is without it.
    Mix muted(GetParam()), mutedPlain(GetParam());
    muted.duck(int32_t(kVoice));
    kr_strip_set_mute(muted.e.get(), kVoice, 1);
    kr_strip_set_mute(mutedPlain.e.get(), kVoice, 1);
    EXPECT_EQ(muted.run(0.25f), mutedPlain.run(0.25f)) << "muted key";
}

TEST_P(Ducking, KeyIsTakenBeforeTheFaderAndAKeyLoopStaysBounded) {
    // The voice's fader all the way down: it is not heard, yet still keys.
    Mix mix(GetParam());
    mix.duck(int32_t(kVoice));
    kr_strip_set_gain_db(mix.e.get(), kVoice, -60);
    const auto y = mix.run(0.25f);
    EXPECT_NEAR(musicDb(y, kVoiceOn + ms(500)), -12, 1.0);

    // Music and voice lowering each other: both fall while both play, nothing runs away.
    Mix loop(GetParam());
    loop.duck(int32_t(kVoice));
    kr_strip_set_duck_by(loop.e.get(), kVoice, int32_t(kMusic));
    const auto z = loop.run(0.25f);
    EXPECT_NEAR(musicDb(z, kVoiceOn + ms(500)), -12, 1.0);
    EXPECT_LT(kr_strip_get_duck_db(loop.e.get(), kVoice), -11.0f) << "the music still plays";
    for (float v : z) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
}

TEST_P(Ducking, SwitchedOffWhileLoweredComesBackSmoothly) {
    Mix mix(GetParam());
    mix.duck(int32_t(kVoice));
    uint32_t off = 0;
    const auto y = mix.run(0.25f, [&](uint32_t frame) {
        if (!off && frame >= kVoiceOn + ms(300)) {
            kr_strip_set_duck_by(mix.e.get(), kMusic, -1);
            off = frame;
        }
    });
    ASSERT_LT(off + ms(700), kLength);
    EXPECT_NEAR(musicDb(y, off - kWindow), -12, 1.0);
    // No jump: the level climbs over the release rather than at once.
    EXPECT_LT(musicDb(y, off + ms(150)), -3);
    EXPECT_NEAR(musicDb(y, off + ms(700)), 0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Cycles, Ducking, testing::Values(512u, 100u, 20000u));

} // namespace
