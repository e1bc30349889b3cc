// The real-time path allocates nothing: every allocation of the process is
// counted while kr_process and kr_ioproc run under the heaviest settings.
// Not part of the sanitizer runs, which bring their own allocator.
#include "bench/engine/scenes.h"
#include "tests/engine/heap_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <vector>

namespace {

// Aligned beyond what plain operator new promises, so `new Block` and std::vector<Block> go
// through the overloads that take std::align_val_t.
struct alignas(64) Block {
    float samples[16];
};

// Each path, called the way code calls it, counts exactly once. The results
// go through a volatile pointer so that no call can be left out; the aligned
// paths must also give aligned memory, or the counter would have broken them.
TEST(EngineAllocation, EveryAllocationPathIsCounted) {
    void* volatile p = nullptr;
    const struct {
        const char* what;
        size_t align; // 0: any
        std::function<void()> allocateAndFree;
    } paths[] = {
        {"malloc", 0,
         [&] {
             p = std::malloc(10);
             std::free(p);
         }},
        {"calloc", 0,
         [&] {
             p = std::calloc(2, 10);
             std::free(p);
         }},
        {"realloc", 0,
         [&] {
             // With a null pointer realloc acts as malloc, so this is one new allocation and not a
             // resize.
             p = std::realloc(nullptr, 10);
             std::free(p);
         }},
        {"reallocarray", 0,
         [&] {
             p = reallocarray(nullptr, 2, 10);
             std::free(p);
         }},
        {"memalign", 64,
         [&] {
             p = memalign(64, 10);
             std::free(p);
         }},
        {"aligned_alloc", 64,
         [&] {
             // The size is a multiple of the alignment, as aligned_alloc has traditionally
             // required.
             p = std::aligned_alloc(64, 64);
             std::free(p);
         }},
        {"posix_memalign", 64,
         [&] {
             // The function needs a plain void** to write to, which the volatile `p` cannot give,
             // so the result goes through `q`.
             void* q = nullptr;
             // This check runs inside the counted stretch, so it must not allocate when it passes.
             EXPECT_EQ(posix_memalign(&q, 64, 10), 0);
             p = q;
             std::free(p);
         }},
        {"valloc", 4096,
         [&] {
             p = valloc(10);
             std::free(p);
         }},
        {"pvalloc", 4096,
         [&] {
             p = pvalloc(10);
             std::free(p);
         }},
        {"new", 0,
         [&] {
             // Called as a function, because a new expression and its delete may be left out by
             // the compiler as a pair.
             p = ::operator new(10);
             ::operator delete(p);
         }},
        {"new[]", 0,
         [&] {
             p = ::operator new[](10);
             ::operator delete[](p);
         }},
        {"nothrow new", 0,
         [&] {
             // The nothrow forms are functions of their own, so counting plain new does not by
             // itself prove that these are counted.
             p = ::operator new(10, std::nothrow);
             ::operator delete(p);
         }},
        {"nothrow new[]", 0,
         [&] {
             p = ::operator new[](10, std::nothrow);
             ::operator delete[](p);
         }},
        {"aligned new", 64,
         [&] {
             p = new Block;
             delete static_cast<Block*>(p);
         }},
        {"aligned new[]", 64,
         [&] {
             p = new Block[3];
             delete[] static_cast<Block*>(p);
         }},
        {"nothrow aligned new", 64,
         [&] {
             p = ::operator new (64, std::align_val_t{64}, std::nothrow);
             ::operator delete (p, std::align_val_t{64});
         }},
        {"nothrow aligned new[]", 64,
         [&] {
             p = ::operator new[](64, std::align_val_t{64}, std::nothrow);
             ::operator delete[](p, std::align_val_t{64});
         }},
        {"vector of aligned blocks", 64,
         [&] {
             // Both elements share one allocation, which is freed when `v` goes out of scope; `p`
             // keeps the address for the checks.
             std::vector<Block> v(2);
             p = v.data();
         }},
    };
    for (const auto& path : paths) {
        p = nullptr;
        // The table and its std::function objects exist already, so only the call itself falls
        // between the two readings.
        const long before = heapAllocations();
        path.allocateAndFree();
        // Each entry also frees its memory and the difference must still be 1, so the counter may
        // count allocations only.
        EXPECT_EQ(heapAllocations() - before, 1) << path.what;
        EXPECT_NE(p, nullptr) << path.what;
        if (path.align) {
            // Only the address is looked at; the memory behind it has been freed.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % path.align, 0u) << path.what;
        }
    }
}

TEST(EngineAllocation, ProcessAndIoProcAllocateNothing) {
    kr_engine* e = kr_engine_create();
    scene::apply(e, scene::full());
    kr_rec_set_enabled(e, 1);
    kr_rec_set_source(e, 3);
    kr_player_set_playing(e, 1);
    kr_loud_set_enabled(e, 1);
    std::vector<float> frames(2 * 4096, 0.1f);
    scene::Io io(20000);
    const long before = heapAllocations();
    for (int c = 0; c < 50; ++c) {
        io.fillSignal(uint64_t(c) * 20000);
        kr_player_write(e, frames.data(), 4096);
        kr_process(e, &io.in, &io.out, 20000);
        kr_ioproc(0, nullptr, &io.in, nullptr, &io.out, nullptr, e);
        kr_player_flush(e, c % 2);
        if (c == 25) kr_strip_set_eq(e, 2, 3, 3, 3); // coefficients recomputed on the audio thread
        // Limiters start afresh on the audio thread when turned on.
        for (uint32_t b = 0; b < KR_BUSES; ++b) kr_bus_set_limiter(e, b, c % 10 < 5, -1.0f);
        // Ducking on, then off again while the strips still come back up.
        for (uint32_t i = 0; i < KR_STRIPS && (c == 10 || c == 30); ++i)
            kr_strip_set_duck_by(e, i, c == 10 ? int32_t((i + 1) % KR_STRIPS) : -1);
    }
    EXPECT_EQ(heapAllocations() - before, 0);
    EXPECT_GT(kr_callback_count(e), 0u);
    kr_engine_destroy(e);
}

} // namespace
