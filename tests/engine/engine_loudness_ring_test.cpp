// The loudness ring: every bus's frames in their slots, across the wrap,
// nothing while off, overruns counted; and between two real threads, no frame
// lost while the reader keeps up (run under ThreadSanitizer by the test script).
#include "engine/kr_rings.h"
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using rig::BufferList;

// Sample of bus b, side s (0 left, 1 right) at frame number k: unique and exact.
float sample(uint32_t b, uint32_t s, uint32_t k) {
    return float(k) + float(2 * b + s) * 0.0625f;
}

void fillBuses(kr_engine* e, uint32_t base, uint32_t n) {
    for (uint32_t b = 0; b < KR_BUSES; ++b)
        for (uint32_t i = 0; i < n; ++i) {
            e->buses[b].left[i] = sample(b, 0, base + i);
            e->buses[b].right[i] = sample(b, 1, base + i);
        }
}

// Frames read back; the number of frames whose slots are not what was written.
uint32_t badFrames(const std::vector<float>& got, uint32_t base, uint32_t n) {
    uint32_t bad = 0;
    for (uint32_t i = 0; i < n; ++i) {
        bool ok = true;
        for (uint32_t c = 0; c < KR_LOUD_CHANNELS; ++c)
            ok = ok && got[size_t(i) * KR_LOUD_CHANNELS + c] == sample(c / 2, c % 2, base + i);
        bad += ok ? 0 : 1;
    }
    return bad;
}

TEST(LoudnessRing, CarriesEveryBusInItsSlotsAcrossTheWrap) {
    auto e = rig::make();
    std::vector<float> got(size_t(KR_LOUD_CHANNELS) * KR_LOUD_CAPACITY);
    // Move both counters to 100 frames before the end of the storage.
    for (uint32_t left = KR_LOUD_CAPACITY - 100; left > 0;) {
        const uint32_t n = std::min<uint32_t>(left, KR_CHUNK);
        kr::loudnessWrite(e.get(), n);
        ASSERT_EQ(kr_loud_read(e.get(), got.data(), n), n);
        left -= n;
    }
    fillBuses(e.get(), 1, 300);
    kr::loudnessWrite(e.get(), 300);
    EXPECT_EQ(e->loud_ring[size_t(KR_LOUD_CAPACITY - 1) * KR_LOUD_CHANNELS], sample(0, 0, 100));
    EXPECT_EQ(e->loud_ring[0], sample(0, 0, 101));
    ASSERT_EQ(kr_loud_read(e.get(), got.data(), 1000), 300u);
    EXPECT_EQ(badFrames(got, 1, 300), 0u);
    EXPECT_EQ(kr_loud_dropped_frames(e.get()), 0u);
}

TEST(LoudnessRing, OverrunKeepsQueuedFramesAndCountsTheRest) {
    auto e = rig::make();
    uint32_t base = 0;
    for (int c = 0; c < 20; ++c, base += 4096) {
        fillBuses(e.get(), base, 4096);
        kr::loudnessWrite(e.get(), 4096);
    }
    EXPECT_EQ(kr_loud_dropped_frames(e.get()), 20u * 4096 - KR_LOUD_CAPACITY);
    std::vector<float> got(size_t(KR_LOUD_CHANNELS) * KR_LOUD_CAPACITY);
    ASSERT_EQ(kr_loud_read(e.get(), got.data(), KR_LOUD_CAPACITY + 10), uint32_t(KR_LOUD_CAPACITY));
    EXPECT_EQ(badFrames(got, 0, KR_LOUD_CAPACITY), 0u);

    kr_loud_reset(e.get());
    EXPECT_EQ(kr_loud_dropped_frames(e.get()), 0u);
    EXPECT_EQ(kr_loud_read(e.get(), got.data(), 10), 0u);
}

TEST(LoudnessRing, TheCycleWritesOnlyWhileOn) {
    auto e = rig::make();
    BufferList in({{1, 512}});
    for (uint32_t f = 0; f < 512; ++f) in.at(0, f, 0) = 0.25f;
    kr_strip_set_channels(e.get(), 0, 0, -1);
    kr_strip_set_route(e.get(), 0, 3, 1);
    std::vector<float> got(size_t(KR_LOUD_CHANNELS) * 2048);

    kr_process(e.get(), in.list(), nullptr, 512);
    EXPECT_EQ(kr_loud_read(e.get(), got.data(), 2048), 0u);

    kr_loud_set_enabled(e.get(), 1);
    EXPECT_EQ(kr_loud_enabled(e.get()), 1);
    kr_process(e.get(), in.list(), nullptr, 512);
    kr_process(e.get(), in.list(), nullptr, 512);
    ASSERT_EQ(kr_loud_read(e.get(), got.data(), 2048), 1024u);
    // B1 (bus 3) hears the strip; A1 does not.
    const size_t last = size_t(1023) * KR_LOUD_CHANNELS;
    EXPECT_GT(got[last + 6], 0.1f);
    EXPECT_EQ(got[last + 0], 0.0f);

    kr_loud_set_enabled(e.get(), 0);
    kr_process(e.get(), in.list(), nullptr, 512);
    EXPECT_EQ(kr_loud_read(e.get(), got.data(), 2048), 0u);
    EXPECT_EQ(kr_loud_dropped_frames(e.get()), 0u);
}

TEST(RingStress, LoudnessRingLosesNothingWhileTheReaderKeepsUp) {
    constexpr uint32_t kFrames = 1'000'000; // below 2^20, where sample() is exact
    auto e = rig::make();
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        // Paced like a device: it never runs more than half a ring ahead.
        uint32_t next = 0, step = 0;
        while (next < kFrames) {
            const uint32_t n =
                std::min<uint32_t>(1 + (step++ * 2654435761u >> 7) % 2048, kFrames - next);
            fillBuses(e.get(), next, n);
            kr::loudnessWrite(e.get(), n);
            next += n;
            while (e->loud_write.load() - e->loud_read.load() > KR_LOUD_CAPACITY / 2)
                std::this_thread::yield();
        }
        finished = true;
    });
    std::vector<float> block(size_t(KR_LOUD_CHANNELS) * 4096);
    uint32_t received = 0, bad = 0;
    for (;;) {
        const bool done = finished.load();
        const uint32_t k = kr_loud_read(e.get(), block.data(), 4096);
        bad += badFrames(block, received, k);
        received += k;
        if (done && k == 0) break;
        if (k == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(received, kFrames);
    EXPECT_EQ(kr_loud_dropped_frames(e.get()), 0u);
}

} // namespace
