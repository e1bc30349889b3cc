// Each ring between two real threads: ten million numbered frames, none lost,
// doubled or reordered except what the ring itself drops and counts. Run
// under ThreadSanitizer by the test script.
#include "engine/kr_rings.h"
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Frame numbers stay below 2^24, where floats count exactly.
constexpr uint32_t kFrames = 10'000'000;

// Sizes that never line up with the capacity.
uint32_t sizeAt(uint32_t step, uint32_t largest) {
    return 1 + (step * 2654435761u >> 7) % largest;
}

TEST(RingStress, PlayerRingDeliversEveryFrameInOrder) {
    auto e = rig::make();
    std::thread producer([&] {
        std::vector<float> block(2 * 4096);
        uint32_t next = 0, step = 0;
        while (next < kFrames) {
            const uint32_t n = std::min(sizeAt(step++, 4096), kFrames - next);
            for (uint32_t i = 0; i < n; ++i)
                block[2 * i] = float(next + i), block[2 * i + 1] = -float(next + i);
            uint32_t done = 0;
            while (done < n) {
                done += kr_player_write(e.get(), block.data() + 2 * done, n - done);
                if (done < n) std::this_thread::yield();
            }
            next += n;
        }
    });
    // The consumer is the real-time side, taking chunks as a cycle would.
    uint32_t expected = 0, step = 0, bad = 0;
    while (expected < kFrames) {
        const uint32_t k = kr::playerRead(e.get(), sizeAt(step++, 1024));
        for (uint32_t i = 0; i < k; ++i) {
            const float l = e->transfer[2 * i], r = e->transfer[2 * i + 1];
            bad += (l != float(expected) || r != -l) ? 1 : 0;
            ++expected;
        }
        if (k == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(kr_player_consumed_frames(e.get()), uint64_t(kFrames));
    EXPECT_EQ(kr_player_queued(e.get()), 0u);
}

TEST(RingStress, RecorderRingLosesOnlyWhatItCountsAsDropped) {
    auto e = rig::make();
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        // The ring never makes the writer wait; this one paces itself like a
        // device, mostly leaving the reader room and now and then overrunning it.
        uint32_t next = 0, step = 0;
        while (next < kFrames) {
            const uint32_t n = std::min(sizeAt(step++, 2048), kFrames - next);
            for (uint32_t i = 0; i < n; ++i)
                e->transfer[2 * i] = float(next + i), e->transfer[2 * i + 1] = -float(next + i);
            kr::recorderWrite(e.get(), n);
            next += n;
            const bool burst = step % 4096 < 256;
            while (!burst && e->rec_write.load() - e->rec_read.load() > KR_REC_CAPACITY / 2)
                std::this_thread::yield();
        }
        finished = true;
    });
    std::vector<float> block(2 * 8192);
    uint64_t received = 0;
    float last = -1;
    uint32_t bad = 0, step = 0;
    for (;;) {
        const bool done = finished.load();
        const uint32_t k = kr_rec_read(e.get(), block.data(), sizeAt(step++, 8192));
        for (uint32_t i = 0; i < k; ++i) {
            const float l = block[2 * i];
            bad += (l <= last || block[2 * i + 1] != -l) ? 1 : 0;
            last = l;
        }
        received += k;
        if (done && k == 0) break;
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(received + kr_rec_dropped_frames(e.get()), uint64_t(kFrames));
    EXPECT_GT(received, uint64_t(kFrames) / 2);
}

} // namespace
