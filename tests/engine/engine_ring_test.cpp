// Recorder and player rings: capacity, wrap, underrun, overflow, reset and
// the flush tickets.
#include "engine/kr_rings.h"
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using rig::BufferList;

// Frame number k as a sample small enough to pass the bus clip untouched.
float value(uint32_t k) {
    return float(k) * 1e-4f;
}

// Interleaved frames numbered from base: left value(k), right -value(k).
std::vector<float> numbered(uint32_t frames, uint32_t base = 1) {
    std::vector<float> v(2 * size_t(frames));
    for (uint32_t i = 0; i < frames; ++i)
        v[2 * i] = value(base + i), v[2 * i + 1] = -value(base + i);
    return v;
}

// The player strip routed to bus 0 at unity on a stereo output, past its fade-in.
struct PlayerRig {
    PlayerRig() {
        kr_strip_set_route(e.get(), KR_PLAYER_STRIP, 0, 1);
        kr_bus_set_channels(e.get(), 0, 0, 1);
        // Settle the fade-ins on silence so that samples come out as queued.
        cycle(512);
    }
    BufferList& cycle(uint32_t frames) {
        out = std::make_unique<BufferList>(std::vector<BufferList::Shape>{{2, frames}});
        kr_process(e.get(), nullptr, out->list(), frames);
        return *out;
    }
    rig::Engine e = rig::make();
    std::unique_ptr<BufferList> out;
};

TEST(PlayerRing, AcceptsOnlyWhatFits) {
    auto e = rig::make();
    const auto frames = numbered(200000);
    EXPECT_EQ(kr_player_write(e.get(), frames.data(), 200000), 131072u);
    EXPECT_EQ(kr_player_space(e.get()), 0u);
    EXPECT_EQ(kr_player_queued(e.get()), 131072u);
    EXPECT_EQ(kr_player_write(e.get(), frames.data(), 1), 0u);
}

TEST(PlayerRing, PlaysInOrderAcrossTheWrapAndPadsUnderrunsWithSilence) {
    PlayerRig r;
    kr_engine* e = r.e.get();
    // Move both counters to 50 frames before the end of the storage.
    std::vector<float> filler(2 * 131022, 0.0f);
    ASSERT_EQ(kr_player_write(e, filler.data(), 131022), 131022u);
    kr_player_flush(e, 0);
    const auto frames = numbered(100, 1);
    ASSERT_EQ(kr_player_write(e, frames.data(), 100), 100u);
    EXPECT_EQ(r.e->player_ring[2 * 131071], value(50)); // the 50th frame is the storage's last
    EXPECT_EQ(r.e->player_ring[0], value(51));          // the 51st its first

    // Not playing: nothing is taken.
    r.cycle(64);
    EXPECT_EQ(kr_player_queued(e), 100u);
    EXPECT_EQ(kr_player_consumed_frames(e), 0u);

    kr_player_set_playing(e, 1);
    auto& out = r.cycle(128);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(out.at(0, i, 0), value(i + 1)) << i;
        ASSERT_EQ(out.at(0, i, 1), -value(i + 1)) << i;
    }
    for (uint32_t i = 100; i < 128; ++i) ASSERT_EQ(out.at(0, i, 0), 0.0f) << i;
    EXPECT_EQ(kr_player_consumed_frames(e), 100u);
}

TEST(PlayerRing, CyclesConsumeWhatIsQueued) {
    PlayerRig r;
    kr_engine* e = r.e.get();
    const auto frames = numbered(1000);
    kr_player_write(e, frames.data(), 1000);
    kr_player_set_playing(e, 1);
    r.cycle(512);
    EXPECT_EQ(kr_player_consumed_frames(e), 512u);
    auto& out = r.cycle(512);
    EXPECT_EQ(kr_player_consumed_frames(e), 1000u);
    EXPECT_EQ(out.at(0, 487, 0), value(1000));
    for (uint32_t i = 488; i < 512; ++i) ASSERT_EQ(out.at(0, i, 0), 0.0f);
}

TEST(RecorderRing, OverflowDropsNewFramesAndKeepsQueuedOnes) {
    auto e = rig::make();
    BufferList in({{1, 4096}});
    kr_strip_set_channels(e.get(), 0, 0, -1);
    kr_strip_set_route(e.get(), 0, 0, 1);
    kr_rec_set_enabled(e.get(), 1);
    // 70 cycles of 4096 frames with a running frame number, full scale avoided by scaling.
    for (uint32_t c = 0; c < 70; ++c) {
        for (uint32_t f = 0; f < 4096; ++f) in.at(0, f, 0) = float(c * 4096 + f) * 1e-6f;
        kr_process(e.get(), in.list(), nullptr, 4096);
    }
    EXPECT_EQ(kr_rec_dropped_frames(e.get()), 70u * 4096 - 262144);
    std::vector<float> got(2 * 262144);
    ASSERT_EQ(kr_rec_read(e.get(), got.data(), 300000), 262144u);
    // Past the first cycle's fade-in the frames are the first ones captured, in order.
    for (uint32_t f = 4096; f < 262144; ++f) ASSERT_FLOAT_EQ(got[2 * f], float(f) * 1e-6f) << f;
    EXPECT_EQ(kr_rec_read(e.get(), got.data(), 10), 0u);
}

TEST(RecorderRing, ResetDiscardsQueuedFramesAndCountsAfresh) {
    auto e = rig::make();
    kr_rec_set_enabled(e.get(), 1);
    BufferList out({{2, 1024}});
    for (int c = 0; c < 300; ++c) kr_process(e.get(), nullptr, out.list(), 1024);
    ASSERT_GT(kr_rec_dropped_frames(e.get()), 0u);
    kr_rec_set_enabled(e.get(), 0);
    kr_rec_reset(e.get());
    std::vector<float> got(2 * 1024);
    EXPECT_EQ(kr_rec_read(e.get(), got.data(), 1024), 0u);
    EXPECT_EQ(kr_rec_dropped_frames(e.get()), 0u);
    kr_rec_set_enabled(e.get(), 1);
    kr_process(e.get(), nullptr, out.list(), 1000);
    EXPECT_EQ(kr_rec_read(e.get(), got.data(), 1024), 1000u);
}

TEST(PlayerFlush, DeferredFlushWaitsForTheNextCycle) {
    PlayerRig r;
    kr_engine* e = r.e.get();
    const auto frames = numbered(3000);
    kr_player_write(e, frames.data(), 3000);
    kr_player_set_playing(e, 1);
    r.cycle(512);
    const uint32_t ticket = kr_player_flush(e, 1);
    EXPECT_EQ(kr_player_flush_done(e, ticket), 0);
    EXPECT_EQ(kr_player_queued(e), 2488u);
    auto& out = r.cycle(512);
    EXPECT_EQ(kr_player_flush_done(e, ticket), 1);
    EXPECT_EQ(kr_player_queued(e), 0u);
    EXPECT_EQ(kr_player_consumed_frames(e), 0u);
    EXPECT_EQ(rig::peak(out.samples(0)), 0.0f); // flushed before the strip read
}

TEST(PlayerFlush, DirectFlushIsDoneAtOnce) {
    auto e = rig::make();
    const auto frames = numbered(3000);
    kr_player_write(e.get(), frames.data(), 3000);
    const uint32_t ticket = kr_player_flush(e.get(), 0);
    EXPECT_EQ(kr_player_flush_done(e.get(), ticket), 1);
    EXPECT_EQ(kr_player_queued(e.get()), 0u);
    EXPECT_EQ(kr_player_space(e.get()), 131072u);
}

TEST(PlayerFlush, LateCycleDoesNotUndoADirectFlushMadeMeanwhile) {
    auto e = rig::make();
    // The control side asks for a deferred flush; a cycle reads the request,
    // but before it acknowledges, the control side gives up waiting, flushes
    // directly and queues new frames.
    const uint32_t deferred = kr_player_flush(e.get(), 1);
    const uint32_t seenAck = e->flush_ack.load();
    const uint32_t direct = kr_player_flush(e.get(), 0);
    const auto frames = numbered(500);
    kr_player_write(e.get(), frames.data(), 500);
    kr::playerFlushApply(e.get(), deferred, seenAck); // the late cycle finishes its flush
    EXPECT_EQ(kr_player_flush_done(e.get(), direct), 1);
    // Frames queued after the direct flush survive the next cycle's check.
    kr_player_write(e.get(), frames.data(), 500);
    kr::playerFlushCheck(e.get());
    EXPECT_EQ(kr_player_queued(e.get()), 500u);
}

TEST(PlayerFlush, TicketsCompareAcrossTheWrap) {
    const struct {
        uint32_t ack, ticket;
        int32_t done;
    } cases[] = {
        {5, 5, 1},           {5, 4, 1},
        {5, 6, 0},           {2, 0xFFFFFFFEu, 1}, // acknowledged past the wrap
        {0xFFFFFFFEu, 2, 0},                      // asked past the wrap, not yet done
        {0x80000000u, 1, 1},
    };
    auto e = rig::make();
    for (const auto& c : cases) {
        e->flush_ack = c.ack;
        EXPECT_EQ(kr_player_flush_done(e.get(), c.ticket), c.done) << c.ack << " vs " << c.ticket;
    }
    // A real deferred flush whose ticket wraps to 0.
    e->flush_request = 0xFFFFFFFFu;
    e->flush_ack = 0xFFFFFFFFu;
    const uint32_t ticket = kr_player_flush(e.get(), 1);
    EXPECT_EQ(ticket, 0u);
    EXPECT_EQ(kr_player_flush_done(e.get(), ticket), 0);
    kr_process(e.get(), nullptr, nullptr, 16);
    EXPECT_EQ(kr_player_flush_done(e.get(), ticket), 1);
    EXPECT_EQ(kr_player_flush_done(e.get(), 0xFFFFFFF0u), 1);
}

} // namespace
