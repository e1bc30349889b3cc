/*
 * Replaces the C allocation functions and the global operator new and delete so that one atomic
 * counter sees each request. The replacements hand the work to glibc's own __libc_ entry points,
 * since calling malloc from here would recurse. operator new goes to those entry points directly
 * too, so one new counts once and not again through malloc. Releases are not counted and end in
 * the ordinary free.
 */
#include "tests/engine/heap_counter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void* __libc_valloc(size_t);
extern "C" void* __libc_pvalloc(size_t);

// Every way into the heap is counted: the C functions, including the aligned
// ones, and every form of operator new, also the over-aligned ones that
// alignas(64) data takes.
namespace {
// Constant-initialised, so it is ready for allocations made while other static objects are still
// being constructed.
std::atomic<long> allocations{0};

// Counts the attempt whether or not it succeeded: a null p adds one too. Relaxed order is enough
// because the number guards no other data.
void* counted(void* p) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void* orThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}
// Raises small alignments to pointer size: with 8-byte pointers 4 becomes 8, while 64 stays 64.
size_t alignment(std::align_val_t a) {
    return std::max(static_cast<size_t>(a), sizeof(void*));
}
} // namespace

extern "C" void* malloc(size_t n) {
    return counted(__libc_malloc(n));
}
extern "C" void* calloc(size_t n, size_t size) {
    return counted(__libc_calloc(n, size));
}
extern "C" void* realloc(void* p, size_t n) {
    return counted(__libc_realloc(p, n));
}
extern "C" void* reallocarray(void* p, size_t n, size_t size) {
    // Dividing avoids the overflow it tests for: with 64-bit sizes, 2^60 elements of 16 bytes
    // would wrap to 0 bytes. On refusal the old block stays valid.
    if (size != 0 && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return counted(nullptr);
    }
    return counted(__libc_realloc(p, n * size));
}
extern "C" void* memalign(size_t align, size_t n) {
    return counted(__libc_memalign(align, n));
}
extern "C" void* aligned_alloc(size_t align, size_t n) {
    return counted(__libc_memalign(align, n));
}
extern "C" int posix_memalign(void** out, size_t align, size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A power of two shares no bit with its predecessor: 24 & 23 leaves 16, so 24 is refused.
    // Failures come back as the return value and leave *out untouched.
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
extern "C" void* valloc(size_t n) {
    return counted(__libc_valloc(n));
}
extern "C" void* pvalloc(size_t n) {
    return counted(__libc_pvalloc(n));
}

void* operator new(size_t n) {
    // Zero bytes become one, because malloc(0) may return null, which orThrow would take for
    // exhaustion.
    return orThrow(counted(__libc_malloc(n ? n : 1)));
}
void* operator new[](size_t n) {
    return orThrow(counted(__libc_malloc(n ? n : 1)));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return counted(__libc_malloc(n ? n : 1));
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return counted(__libc_malloc(n ? n : 1));
}
void* operator new(size_t n, std::align_val_t a) {
    return orThrow(counted(__libc_memalign(alignment(a), n ? n : 1)));
}
void* operator new[](size_t n, std::align_val_t a) {
    return orThrow(counted(__libc_memalign(alignment(a), n ? n : 1)));
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(__libc_memalign(alignment(a), n ? n : 1));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(__libc_memalign(alignment(a), n ? n : 1));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

// Nothing resets the total, so measuring a stretch of code takes the difference between two
// readings.
long heapAllocations() {
    return allocations.load(std::memory_order_relaxed);
}
