// The process cycle: output clearing, chunking, channel lookup over buffer
// lists, and the I/O procedure's frame count, counters and load figure.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

namespace {

using rig::BufferList;

TEST(EngineProcess, OutputsAreClearedWholeEvenWithNothingRouted) {
    auto e = rig::make();
    BufferList in({{2, 256}});
    in.fill(0, 0.5f);
    kr_strip_set_channels(e.get(), 0, 0, 1); // mapped but routed nowhere
    BufferList out({{3, 256}, {1, 300}});
    out.fill(0, 7.0f);
    out.fill(1, -7.0f); // bytes beyond the 256 frames too
    kr_process(e.get(), in.list(), out.list(), 256);
    EXPECT_EQ(rig::peak(out.samples(0)), 0.0f);
    EXPECT_EQ(rig::peak(out.samples(1)), 0.0f);
}

TEST(EngineProcess, ZeroFramesClearsOutputsAndKeepsMeters) {
    auto e = rig::make();
    rig::MonoPath path(512, e.get());
    path.in.fill(0, 0.5f);
    path.run();
    float before = 0, after = 0, unused = 0;
    kr_strip_get_meter(e.get(), 0, &before, &unused);
    ASSERT_GT(before, 0.4f);
    path.out.fill(0, 3.0f);
    kr_process(e.get(), path.in.list(), path.out.list(), 0);
    kr_strip_get_meter(e.get(), 0, &after, &unused);
    EXPECT_EQ(after, before);
    EXPECT_EQ(rig::peak(path.out.samples(0)), 0.0f);
}

TEST(EngineProcess, LongCyclesRunInChunksAndShortInputsFallSilentPerChunk) {
    auto e = rig::make();
    BufferList in({{1, 10000}});
    in.fill(0, 0.5f);
    BufferList out({{1, 20000}});
    kr_strip_set_channels(e.get(), 0, 0, -1);
    kr_strip_set_route(e.get(), 0, 0, 1);
    kr_bus_set_channels(e.get(), 0, 0, -1);
    kr_process(e.get(), in.list(), out.list(), 20000);
    // The first chunk is 8192 frames long: the fade-ins of gain and send span exactly it.
    EXPECT_FLOAT_EQ(out.at(0, 0, 0), 0.5f / 8192 / 8192);
    EXPECT_FLOAT_EQ(out.at(0, 4095, 0), 0.125f);
    EXPECT_EQ(out.at(0, 8191, 0), 0.5f);
    // The input ends at 10000, short of the second chunk's end (16384): silent from 8192 on.
    for (uint32_t i = 8192; i < 20000; ++i) ASSERT_EQ(out.at(0, i, 0), 0.0f) << i;
    // An input of exactly 16384 frames covers the second chunk but not the third.
    BufferList twoChunks({{1, 16384}});
    twoChunks.fill(0, 0.5f);
    kr_process(e.get(), twoChunks.list(), out.list(), 20000);
    EXPECT_EQ(out.at(0, 16383, 0), 0.5f);
    for (uint32_t i = 16384; i < 20000; ++i) ASSERT_EQ(out.at(0, i, 0), 0.0f) << i;
}

TEST(EngineProcess, FlatChannelNumbersWalkTheBuffers) {
    // Input: a 2-channel then a 4-channel buffer; each channel carries its flat number.
    BufferList in({{2, 64}, {4, 64}});
    for (uint32_t f = 0; f < 64; ++f) {
        for (uint32_t c = 0; c < 2; ++c) in.at(0, f, c) = 0.1f * float(c + 1);
        for (uint32_t c = 0; c < 4; ++c) in.at(1, f, c) = 0.1f * float(c + 3);
    }
    const struct {
        int32_t channel;
        float expected; // 0 for a channel that does not exist
    } cases[] = {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {5, 0.6f}, {6, 0.0f}, {-1, 0.0f}};
    for (const auto& c : cases) {
        auto e = rig::make();
        kr_strip_set_channels(e.get(), 0, c.channel, 0);
        kr_strip_set_route(e.get(), 0, 0, 1);
        // Output: a mono buffer then a 3-channel one; bus left lands on flat 2 = second buffer's
        // 2nd.
        BufferList out({{1, 64}, {3, 64}});
        kr_bus_set_channels(e.get(), 0, 2, 0);
        kr_process(e.get(), in.list(), out.list(), 64);
        kr_process(e.get(), in.list(), out.list(), 64); // past the fade-in
        EXPECT_FLOAT_EQ(out.at(1, 10, 1), c.expected) << c.channel;
        EXPECT_FLOAT_EQ(out.at(0, 10, 0), 0.1f) << c.channel;
        EXPECT_EQ(out.at(1, 10, 0), 0.0f);
        EXPECT_EQ(out.at(1, 10, 2), 0.0f);
    }
}

TEST(EngineProcess, UnusableBuffersGiveSilence) {
    BufferList in({{1, 64}, {1, 10}, {1, 64}});
    for (auto b : {0, 1, 2}) in.fill(b, 0.5f);
    in.buffer(2).mData = nullptr;
    for (int32_t channel : {1, 2}) { // too short, null data
        auto e = rig::make();
        kr_strip_set_channels(e.get(), 0, channel, -1);
        kr_strip_set_route(e.get(), 0, 0, 1);
        BufferList out({{2, 64}});
        kr_bus_set_channels(e.get(), 0, 0, 1);
        kr_process(e.get(), in.list(), out.list(), 64);
        EXPECT_EQ(rig::peak(out.samples(0)), 0.0f) << channel;
    }
}

TEST(EngineProcess, MonoSourceFeedsBothSides) {
    auto e = rig::make();
    rig::MonoPath path(256, e.get());
    path.in.fill(0, 0.3f);
    path.run();
    path.run();
    EXPECT_EQ(path.left(100), 0.3f);
    EXPECT_EQ(path.right(100), 0.3f);
}

TEST(EngineIoProc, FrameCountComesFromOutputThenInput) {
    auto e = rig::make();
    EXPECT_EQ(kr_ioproc(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    BufferList out({{0, 0}, {2, 512}});
    BufferList in({{2, 300}});
    EXPECT_EQ(kr_ioproc(0, nullptr, in.list(), nullptr, out.list(), nullptr, e.get()), 0);
    EXPECT_EQ(out.buffer(1).mDataByteSize, 4096u);
    EXPECT_EQ(kr_last_frame_count(e.get()), 512u);

    out.buffer(1).mDataByteSize = 4; // less than one frame: fall back to the input
    kr_ioproc(0, nullptr, in.list(), nullptr, out.list(), nullptr, e.get());
    EXPECT_EQ(kr_last_frame_count(e.get()), 300u);

    kr_ioproc(0, nullptr, nullptr, nullptr, nullptr, nullptr, e.get());
    EXPECT_EQ(kr_last_frame_count(e.get()), 0u);
    EXPECT_EQ(kr_callback_count(e.get()), 3u);
}

TEST(EngineIoProc, LoadIsSmoothedWithFactorPoint05PerCallback) {
    auto e = rig::make();
    BufferList out({{2, 64}});
    // With the tick length zeroed every measured load is 0: the figure decays by 0.95 a call.
    e->cpu_load = 1.0f;
    e->seconds_per_tick = 0.0;
    for (int k = 0; k < 20; ++k)
        kr_ioproc(0, nullptr, nullptr, nullptr, out.list(), nullptr, e.get());
    EXPECT_NEAR(kr_cpu_load(e.get()), std::pow(0.95, 20), 1e-5);
    // With an enormous tick every call measures far over 1: the figure climbs toward it.
    e->seconds_per_tick = 1.0;
    kr_ioproc(0, nullptr, nullptr, nullptr, out.list(), nullptr, e.get());
    EXPECT_GT(kr_cpu_load(e.get()), 1.0f);
    // A cycle without frames leaves the figure alone.
    const float load = kr_cpu_load(e.get());
    kr_ioproc(0, nullptr, nullptr, nullptr, nullptr, nullptr, e.get());
    EXPECT_EQ(kr_cpu_load(e.get()), load);
}

} // namespace
