// The input strips' noise suppressor: what it takes, how late it is, what
// it removes and what it leaves.
#include "audio/denoise/noise_suppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using denoise::NoiseSuppressor;
using denoise::Strength;

namespace {

constexpr double kRate = 48000;

double rmsDb(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(to - from) + 1e-30);
}

std::vector<float> whiteNoise(size_t frames, double db, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, float(std::pow(10, db / 20)));
    std::vector<float> x(frames);
    for (float& v : x) v = n(gen);
    return x;
}

// A voice-like sound: a 140 Hz buzz rich in harmonics, in 200 ms syllables
// with 200 ms pauses between them.
std::vector<float> syllables(size_t frames, double db) {
    std::vector<float> x(frames);
    const double a = std::pow(10, db / 20);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        if (std::fmod(t, 0.4) >= 0.2) continue;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
        x[i] = float(a * v * std::sin(M_PI * std::fmod(t, 0.4) / 0.2));
    }
    return x;
}

bool inSyllable(size_t i) {
    const double t = std::fmod(double(i) / kRate, 0.4);
    return t >= 0.05 && t < 0.15; // their middle, away from the edges
}
bool inPause(size_t i) {
    const double t = std::fmod(double(i) / kRate, 0.4);
    return t >= 0.25 && t < 0.35;
}

double levelDb(const std::vector<float>& x, size_t from, bool (*where)(size_t)) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < x.size(); ++i)
        if (where(i)) {
            sum += double(x[i]) * x[i];
            ++n;
        }
    return 10 * std::log10(sum / double(n) + 1e-30);
}

// Through a suppressor in cycles of `cycle` frames, the same on both sides;
// the output is shifted back by the suppressor's latency.
std::vector<float> through(NoiseSuppressor& ns, std::vector<float> x, uint32_t cycle) {
    std::vector<float> right = x;
    for (size_t at = 0; at < x.size(); at += cycle) {
        const uint32_t n = uint32_t(std::min<size_t>(cycle, x.size() - at));
        ns.process(x.data() + at, right.data() + at, n);
    }
    EXPECT_EQ(x, right);
    const uint32_t late = ns.strength() == Strength::off ? 0 : ns.latencyFrames();
    x.erase(x.begin(), x.begin() + late);
    return x;
}

} // namespace

TEST(NoiseSuppressorTest, TakesRatesInWholeTenMillisecondBlocksOnly) {
    struct Case {
        double rate;
        bool taken;
    } cases[] = {{8000, true},  {16000, true},  {32000, true},  {44100, true}, {48000, true},
                 {96000, true}, {22050, false}, {11025, false}, {0, false},    {-48000, false}};
    for (const Case& c : cases) {
        NoiseSuppressor ns;
        EXPECT_EQ(ns.prepare(c.rate), c.taken) << c.rate;
        EXPECT_EQ(ns.prepared(), c.taken) << c.rate;
        if (c.taken) {
            EXPECT_EQ(ns.latencyFrames(), uint32_t(c.rate / 100)) << c.rate;
        }
    }
    // Unprepared, it leaves the sound alone.
    NoiseSuppressor none;
    none.setStrength(Strength::strong);
    std::vector<float> l{0.5f, -0.25f}, r{0.125f, 1.0f};
    none.process(l.data(), r.data(), 2);
    EXPECT_EQ(l, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(r, (std::vector<float>{0.125f, 1.0f}));
}

TEST(NoiseSuppressorTest, OffPassesEverySampleUntouchedAndOnIsOneBlockLateInAnyCycle) {
    for (uint32_t cycle : {64u, 128u, 480u, 1000u}) {
        SCOPED_TRACE(cycle);
        NoiseSuppressor ns;
        ASSERT_TRUE(ns.prepare(kRate));
        const std::vector<float> noise = whiteNoise(9600, -20, 1);
        std::vector<float> l = noise, r = noise;
        ns.process(l.data(), r.data(), uint32_t(l.size()));
        EXPECT_EQ(l, noise);

        // On: the first block out is the silence it was primed with, then
        // sound; never silence for a block once sound came.
        ns.setStrength(Strength::mild);
        std::vector<float> out = noise;
        r = noise;
        for (size_t at = 0; at < out.size(); at += cycle) {
            const uint32_t n = uint32_t(std::min<size_t>(cycle, out.size() - at));
            ns.process(out.data() + at, r.data() + at, n);
        }
        const size_t block = ns.latencyFrames();
        EXPECT_EQ(rmsDb(out, 0, block), rmsDb(std::vector<float>(block, 0.0f), 0, block));
        EXPECT_GT(rmsDb(out, block, 2 * block), -60);

        // Off again: untouched at once.
        ns.setStrength(Strength::off);
        l = noise;
        r = noise;
        ns.process(l.data(), r.data(), cycle);
        EXPECT_TRUE(std::equal(l.begin(), l.begin() + cycle, noise.begin()));
    }
}

TEST(NoiseSuppressorTest, NoiseGoesDownAndAVoiceKeepsItsLevel) {
    // A voice at -20 dBFS in white noise 10 dB below it, as through a
    // cheap microphone in a room with a fan.
    const size_t frames = size_t(kRate * 6);
    const std::vector<float> voice = syllables(frames, -20);
    const std::vector<float> noise = whiteNoise(frames, -33, 7);
    std::vector<float> mixed(frames);
    for (size_t i = 0; i < frames; ++i) mixed[i] = voice[i] + noise[i];
    const size_t settled = size_t(kRate * 2); // the suppressor learns the noise first

    double pauses[3], voiced[3];
    const Strength strengths[] = {Strength::off, Strength::mild, Strength::strong};
    for (int s = 0; s < 3; ++s) {
        NoiseSuppressor ns;
        ASSERT_TRUE(ns.prepare(kRate));
        ns.setStrength(strengths[s]);
        const std::vector<float> out = through(ns, mixed, 256);
        pauses[s] = levelDb(out, settled, inPause);
        voiced[s] = levelDb(out, settled, inSyllable);
    }
    RecordProperty("pause_off_mild_strong_db", std::to_string(pauses[0]) + " " +
                                                   std::to_string(pauses[1]) + " " +
                                                   std::to_string(pauses[2]));
    RecordProperty("voice_off_mild_strong_db", std::to_string(voiced[0]) + " " +
                                                   std::to_string(voiced[1]) + " " +
                                                   std::to_string(voiced[2]));
    // The noise between syllables: strong takes at least 12 dB, mild less.
    // (Pauses of 200 ms leave the suppressor little time to close; on noise
    // alone it takes more, below.)
    EXPECT_LT(pauses[2], pauses[0] - 12) << pauses[0] << " " << pauses[2];
    EXPECT_LT(pauses[1], pauses[0] - 5) << pauses[0] << " " << pauses[1];
    EXPECT_GT(pauses[1], pauses[2]) << pauses[1] << " " << pauses[2];
    // The syllables themselves stay within 3 dB.
    EXPECT_NEAR(voiced[1], voiced[0], 3);
    EXPECT_NEAR(voiced[2], voiced[0], 3);
}

TEST(NoiseSuppressorTest, NoiseAloneGoesDownByAtLeast15DbWhenStrong) {
    const std::vector<float> noise = whiteNoise(size_t(kRate * 5), -35, 3);
    const size_t settled = size_t(kRate * 2);
    for (const auto& [strength, least] :
         {std::pair{Strength::mild, 8.0}, std::pair{Strength::strong, 15.0}}) {
        NoiseSuppressor ns;
        ASSERT_TRUE(ns.prepare(kRate));
        ns.setStrength(strength);
        const std::vector<float> out = through(ns, noise, 480);
        const double taken = rmsDb(noise, settled, out.size()) - rmsDb(out, settled, out.size());
        EXPECT_GE(taken, least) << int(strength);
        RecordProperty(strength == Strength::strong ? "strong_db" : "mild_db",
                       std::to_string(taken));
    }
}
