/*
 * Works out an engine's channel maps and sample rate from outside, by feeding it constant levels
 * and reading its meters and output samples. The map probe gives each input channel its own level,
 * reads the strips' meters, then sends strip 0 through one bus at a time to see where it lands.
 * The rate probe measures how far a meter falls over a known number of frames. Both change the
 * engine's settings and restore none, so they belong after other checks.
 */
#include "audio/engine_controller.h"
#include "audio_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t kFrames = 64;

// Channel k carries the constant (k + 1) / 128, exact in float.
float level(int channel) {
    return float(channel + 1) / 128.0f;
}
// Undoes level(): 3/128 times 128 is 3, less 1 gives channel 2. Silence gives -1, for no channel.
int channelOf(float value) {
    return value > 0 ? int(std::lround(value * 128.0f)) - 1 : -1;
}

// One interleaved buffer of the given channels.
struct List {
    // The buffer points into data, so resizing data means setting mData and mDataByteSize again. A
    // count of 0 still gets one channel of storage.
    explicit List(int channels)
        : data(size_t(std::max(channels, 1)) * kFrames, 0.0f),
          storage((sizeof(AudioBufferList) + 7) / 8, 0) {
        auto* l = list();
        l->mNumberBuffers = 1;
        l->mBuffers[0] = {uint32_t(std::max(channels, 1)), uint32_t(data.size() * sizeof(float)),
                          data.data()};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.data()); }
    std::vector<float> data;
    std::vector<uint64_t> storage;
};

// Lets every meter fall to 0 on silence, so that the next reading is a peak.
void clearMeters(kr_engine* e) {
    for (int i = 0; i < 400; ++i) {
        bool quiet = true;
        for (uint32_t s = 0; s < KR_STRIPS; ++s) {
            float l = 0, r = 0;
            kr_strip_get_meter(e, s, &l, &r);
            quiet = quiet && l == 0 && r == 0;
        }
        if (quiet) return;
        kr_process(e, nullptr, nullptr, 8192);
    }
}

void run(kr_engine* e, List& in, List& out) {
    // The first pass takes up the fade after a route change; the second leaves settled output in
    // the buffer.
    for (int i = 0; i < 2; ++i) kr_process(e, in.list(), out.list(), kFrames);
}

} // namespace

EngineMaps probeEngineMaps(kr_engine* e, int inputChannels, int outputChannels) {
    EngineMaps maps;
    List in(inputChannels), out(outputChannels);
    for (size_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < inputChannels; ++c)
            in.data[f * size_t(inputChannels) + size_t(c)] = level(c);
    // Only strip 0 is routed again below, so a route left on another strip would mix into the bus
    // readings.
    for (uint32_t s = 0; s < KR_STRIPS; ++s)
        for (uint32_t b = 0; b < KR_BUSES; ++b) kr_strip_set_route(e, s, b, 0);
    clearMeters(e);
    run(e, in, out);
    for (uint32_t s = 0; s < KR_STRIPS; ++s) {
        float l = 0, r = 0;
        kr_strip_get_meter(e, s, &l, &r);
        // A strip without a right channel copies its left side.
        maps.strips[s] = {channelOf(l), r == l ? -1 : channelOf(r)};
    }

    // Strip 0 on two distinct levels, sent to one bus at a time.
    List pair(2);
    for (size_t f = 0; f < kFrames; ++f) {
        pair.data[f * 2] = 0.25f;
        pair.data[f * 2 + 1] = 0.5f;
    }
    // Replaces strip 0's own channels, so the strip maps must be read before this.
    kr_strip_set_channels(e, 0, 0, 1);
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        for (uint32_t other = 0; other < KR_BUSES; ++other)
            kr_strip_set_route(e, 0, other, other == b);
        run(e, pair, out);
        const size_t last = size_t(kFrames - 1) * out.list()->mBuffers[0].mNumberChannels;
        for (int c = 0; c < outputChannels; ++c) {
            const float v = out.data[last + size_t(c)];
            // Both levels are powers of two and compare exactly at unity gain. A side that turns
            // up nowhere keeps its default.
            if (v == 0.25f) maps.buses[b].left = c;
            if (v == 0.5f) maps.buses[b].right = c;
        }
    }
    return maps;
}

double probeEngineRate(kr_engine* e) {
    constexpr uint32_t kSilence = 4800;
    List in(1), silence(1);
    std::fill(in.data.begin(), in.data.end(), 1.0f);
    silence.data.assign(kSilence, 0.0f);
    silence.list()->mBuffers[0].mDataByteSize = uint32_t(kSilence * sizeof(float));
    silence.list()->mBuffers[0].mData = silence.data.data();
    kr_strip_set_channels(e, 0, 0, -1);
    clearMeters(e);
    kr_process(e, in.list(), nullptr, kFrames);
    float peak = 0, right = 0;
    kr_strip_get_meter(e, 0, &peak, &right);
    kr_process(e, silence.list(), nullptr, kSilence);
    float decayed = 0;
    kr_strip_get_meter(e, 0, &decayed, &right);
    // The meters fall by e^(-frames / (0.25 s * rate)) over one chunk.
    if (peak <= 0 || decayed <= 0 || decayed >= peak) return 0;
    // At 48000 Hz, 4800 frames last 0.1 s and the ratio is e^-0.4, so 4800 / (0.25 * 0.4) gives
    // 48000 back.
    return -double(kSilence) / (0.25 * std::log(double(decayed) / double(peak)));
}

void expectStoppedController(EngineController& c) {
    EXPECT_EQ(c.aggregate(), 0u);
    EXPECT_EQ(c.tap(), 0u);
    EXPECT_FALSE(c.procID());
    EXPECT_FALSE(c.isRunning());
    hal::NullSystem* null = hal::NullSystem::current();
    ASSERT_TRUE(null);
    EXPECT_EQ(null->aggregateCount(), 0);
    EXPECT_EQ(null->tapCount(), 0);
    EXPECT_EQ(null->ioProcCount(), 0);
    const EngineMaps maps = probeEngineMaps(c.engine(), 16, 16);
    for (const ChannelPair& p : maps.strips) EXPECT_EQ(p, ChannelPair{});
    for (const ChannelPair& p : maps.buses) EXPECT_EQ(p, ChannelPair{});
}
