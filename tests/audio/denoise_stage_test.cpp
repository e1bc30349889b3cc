// The stage ahead of the engine: which channels it filters, what it leaves
// alone, and that the device's own buffers are never written.
#include "audio/denoise/denoise_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using denoise::DenoiseStage;
using denoise::Strength;

namespace {

// A cycle is shorter than the 480 frames of latency expected below, so a filtered channel has to
// be carried over from one call to the next.
constexpr uint32_t kFrames = 256;

// What the engine would have been handed, channel by channel.
struct Seen {
    std::vector<std::vector<float>> channels;
    // Splits interleaved buffers into one vector per channel. The index k runs on across buffers,
    // so a stereo buffer followed by a mono one fills channels 0, 1 and 2. Later calls append,
    // which makes each vector one continuous signal over the whole test.
    void take(const AudioBufferList* in) {
        size_t k = 0;
        for (uint32_t b = 0; b < in->mNumberBuffers; ++b) {
            const AudioBuffer& buf = in->mBuffers[b];
            const auto* x = static_cast<const float*>(buf.mData);
            const uint32_t n = buf.mNumberChannels;
            // Four bytes per float sample: 2048 bytes in two channels are 256 frames. The channel
            // count must not be zero here.
            const uint32_t frames = buf.mDataByteSize / (4 * n);
            for (uint32_t c = 0; c < n; ++c, ++k) {
                if (channels.size() <= k) channels.emplace_back();
                for (uint32_t i = 0; i < frames; ++i) channels[k].push_back(x[i * n + c]);
            }
        }
    }
};

// Stands in for the engine's I/O procedure. The client pointer is the Seen given to the stage's
// constructor, and the samples are copied during the call because the buffers may be reused
// afterwards.
OSStatus record(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in,
                const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*, void* client) {
    static_cast<Seen*>(client)->take(in);
    return 0;
}

// Level of x from sample `from` to the end, which must leave at least one sample. The tiny addend
// keeps the logarithm finite for silence, which reads as -300 dB.
double rmsDb(const std::vector<float>& x, size_t from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(x.size() - from) + 1e-30);
}

} // namespace

// Two devices: a stereo one in one interleaved buffer (channels 0, 1) and a
// mono one (channel 2). Strip 0 takes the stereo pair, strip 1 the mono
// channel on both sides, strip 2 nothing; only strip 0 is on.
TEST(DenoiseStageTest, FiltersOnlyTheChannelsOfStripsThatAreOnAndNeverWritesTheDevice) {
    Seen seen;
    DenoiseStage stage(record, &seen);
    stage.prepare(48000, 3, {{{0, 1}, {2, 2}, {-1, -1}}});
    // Strip 2 has no channels and is still available: with this rate, availability does not depend
    // on the strip's mapping.
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(stage.available(s)) << s;
    EXPECT_EQ(stage.latencyFrames(0), 480u);
    stage.setStrength(0, Strength::strong);
    EXPECT_EQ(stage.strength(0), Strength::strong);
    EXPECT_EQ(stage.strength(1), Strength::off);

    // The fixed seed gives the same noise on every run. A deviation of 0.02 is about -34 dB.
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const size_t cycles = 48000 * 4 / kFrames;
    std::vector<float> stereo(kFrames * 2), mono(kFrames), out(kFrames * 2);
    std::vector<std::vector<float>> sent(3);
    for (size_t n = 0; n < cycles; ++n) {
        for (float& x : stereo) x = noise(gen);
        for (float& x : mono) x = noise(gen);
        const std::vector<float> stereoBefore = stereo, monoBefore = mono;
        for (uint32_t i = 0; i < kFrames; ++i) {
            sent[0].push_back(stereo[2 * i]);
            sent[1].push_back(stereo[2 * i + 1]);
            sent[2].push_back(mono[i]);
        }
        // AudioBufferList declares room for one buffer, so the two-buffer list is laid over 64
        // bytes of suitably aligned storage; it needs 40.
        std::vector<uint64_t> storage(8);
        auto* in = reinterpret_cast<AudioBufferList*>(storage.data());
        in->mNumberBuffers = 2;
        in->mBuffers[0] = {2, kFrames * 8, stereo.data()};
        in->mBuffers[1] = {1, kFrames * 4, mono.data()};
        AudioBufferList outList{1, {{2, kFrames * 8, out.data()}}};
        DenoiseStage::ioproc(1, nullptr, in, nullptr, &outList, nullptr, &stage);
        // Compared after every cycle, since the vectors are refilled at the start of the next one
        // and a stray write would be lost.
        ASSERT_EQ(stereo, stereoBefore);
        ASSERT_EQ(mono, monoBefore);
    }
    ASSERT_EQ(seen.channels.size(), 3u);
    // The first two of the four seconds are left out, so start-up and latency do not count towards
    // the levels.
    const size_t settled = 48000 * 2;
    // 15 dB down means less than about 18 % of the input's amplitude is left.
    EXPECT_LT(rmsDb(seen.channels[0], settled), rmsDb(sent[0], settled) - 15);
    EXPECT_LT(rmsDb(seen.channels[1], settled), rmsDb(sent[1], settled) - 15);
    EXPECT_EQ(seen.channels[2], sent[2]); // strip 1 is off: untouched, not late
}

TEST(DenoiseStageTest, ARateTheLibraryCannotTakeLeavesTheStripsUnprocessed) {
    Seen seen;
    DenoiseStage stage(record, &seen);
    stage.prepare(22050, 2, {{{0, 1}, {-1, -1}, {-1, -1}}});
    EXPECT_FALSE(stage.available(0));
    EXPECT_EQ(stage.latencyFrames(0), 0u);
    // Asking for the filter on an unavailable strip must not mute or delay it: the recorder still
    // has to get the exact input in the same call.
    stage.setStrength(0, Strength::strong);
    std::vector<float> x(kFrames * 2, 0.25f), out(kFrames * 2);
    AudioBufferList in{1, {{2, kFrames * 8, x.data()}}};
    AudioBufferList outList{1, {{2, kFrames * 8, out.data()}}};
    DenoiseStage::ioproc(1, nullptr, &in, nullptr, &outList, nullptr, &stage);
    ASSERT_EQ(seen.channels.size(), 2u);
    EXPECT_EQ(seen.channels[0], std::vector<float>(kFrames, 0.25f));
}
