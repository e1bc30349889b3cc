// The real-time path allocates nothing: every allocation of the process is
// counted while kr_process and kr_ioproc run under the heaviest settings.
// Not part of the sanitizer runs, which bring their own allocator.
#include "bench/engine/scenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
std::atomic<long> allocations{0};
}

extern "C" void* malloc(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
// operator new reaches malloc, but count it on its own too in case it does not.
void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

TEST(EngineAllocation, CountingWorks) {
    const long before = allocations.load();
    int* volatile p = new int(3);
    void* q = std::malloc(10);
    EXPECT_EQ(allocations.load() - before, 2);
    std::free(q);
    delete p;
}

TEST(EngineAllocation, ProcessAndIoProcAllocateNothing) {
    kr_engine* e = kr_engine_create();
    scene::apply(e, scene::full());
    kr_rec_set_enabled(e, 1);
    kr_rec_set_source(e, 3);
    kr_player_set_playing(e, 1);
    std::vector<float> frames(2 * 4096, 0.1f);
    scene::Io io(20000);
    const long before = allocations.load();
    for (int c = 0; c < 50; ++c) {
        io.fillSignal(uint64_t(c) * 20000);
        kr_player_write(e, frames.data(), 4096);
        kr_process(e, &io.in, &io.out, 20000);
        kr_ioproc(0, nullptr, &io.in, nullptr, &io.out, nullptr, e);
        kr_player_flush(e, c % 2);
        if (c == 25) kr_strip_set_eq(e, 2, 3, 3, 3); // coefficients recomputed on the audio thread
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(kr_callback_count(e), 0u);
    kr_engine_destroy(e);
}

} // namespace
