// All three rings are single-producer, single-consumer over interleaved stereo
// frames. Counters are 64-bit running totals; the writer publishes its
// counter after copying (release) and the reader loads it before copying
// (acquire), so the frames a counter covers are always complete. The
// recorder and player rings carry stereo frames, the loudness ring
// KR_LOUD_CHANNELS floats a frame.
#include "engine/kr_rings.h"

#include <algorithm>
#include <cstring>

using kr::relaxed;

namespace {

constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;

uint32_t fill(uint64_t write, uint64_t read) {
    return static_cast<uint32_t>(write - read);
}

// At most two block copies: up to the end of the storage, then from its start.
void copyIn(float* ring, uint32_t capacity, uint64_t at, const float* src, uint32_t k) {
    const uint32_t slot = static_cast<uint32_t>(at) & (capacity - 1);
    const uint32_t first = std::min(k, capacity - slot);
    std::memcpy(ring + 2 * size_t(slot), src, 2 * size_t(first) * sizeof(float));
    std::memcpy(ring, src + 2 * size_t(first), 2 * size_t(k - first) * sizeof(float));
}

void copyOut(const float* ring, uint32_t capacity, uint64_t at, float* dst, uint32_t k) {
    const uint32_t slot = static_cast<uint32_t>(at) & (capacity - 1);
    const uint32_t first = std::min(k, capacity - slot);
    std::memcpy(dst, ring + 2 * size_t(slot), 2 * size_t(first) * sizeof(float));
    std::memcpy(dst + 2 * size_t(first), ring, 2 * size_t(k - first) * sizeof(float));
}

// Frames [from, from + k) of every bus into ring slots starting at slot.
void interleaveBuses(float* __restrict ring, const kr::Bus* buses, uint32_t slot, uint32_t from,
                     uint32_t k) {
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        const float* l = buses[b].left + from;
        const float* r = buses[b].right + from;
        float* dst = ring + size_t(slot) * KR_LOUD_CHANNELS + 2 * b;
        for (uint32_t i = 0; i < k; ++i) {
            dst[size_t(i) * KR_LOUD_CHANNELS] = l[i];
            dst[size_t(i) * KR_LOUD_CHANNELS + 1] = r[i];
        }
    }
}

void flushNow(kr_engine* e) {
    e->player_read.store(e->player_write.load(acquire), release);
    e->player_consumed.store(0, relaxed);
}

} // namespace

namespace kr {

void recorderWrite(kr_engine* e, uint32_t n) {
    const uint64_t w = e->rec_write.load(relaxed);
    const uint32_t space = e->rec_capacity - fill(w, e->rec_read.load(acquire));
    const uint32_t k = std::min(n, space);
    copyIn(e->rec_ring, e->rec_capacity, w, e->transfer, k);
    e->rec_write.store(w + k, release);
    if (k < n) e->rec_dropped.fetch_add(n - k, relaxed);
}

void loudnessWrite(kr_engine* e, uint32_t n) {
    const uint64_t w = e->loud_write.load(relaxed);
    const uint32_t space = e->loud_capacity - fill(w, e->loud_read.load(acquire));
    const uint32_t k = std::min(n, space);
    const uint32_t slot = static_cast<uint32_t>(w) & (e->loud_capacity - 1);
    const uint32_t first = std::min(k, e->loud_capacity - slot);
    interleaveBuses(e->loud_ring, e->buses, slot, 0, first);
    interleaveBuses(e->loud_ring, e->buses, 0, first, k - first);
    e->loud_write.store(w + k, release);
    if (k < n) e->loud_dropped.fetch_add(n - k, relaxed);
}

uint32_t playerRead(kr_engine* e, uint32_t n) {
    const uint64_t r = e->player_read.load(relaxed);
    const uint32_t k = std::min(n, fill(e->player_write.load(acquire), r));
    copyOut(e->player_ring, e->player_capacity, r, e->transfer, k);
    e->player_read.store(r + k, release);
    e->player_consumed.fetch_add(k, relaxed);
    return k;
}

void playerFlushCheck(kr_engine* e) {
    const uint32_t request = e->flush_request.load(acquire);
    const uint32_t ack = e->flush_ack.load(acquire);
    if (request != ack) playerFlushApply(e, request, ack);
}

void playerFlushApply(kr_engine* e, uint32_t request, uint32_t seenAck) {
    flushNow(e);
    // A plain exchange could move the acknowledgement back behind a direct
    // flush made while this cycle ran (the control side's fallback when the
    // cycle was late), and the next cycle would then flush again, throwing
    // away frames queued after that direct flush.
    e->flush_ack.compare_exchange_strong(seenAck, request, std::memory_order_acq_rel);
}

} // namespace kr

extern "C" {

uint32_t kr_rec_read(kr_engine* e, float* dst, uint32_t max_frames) {
    const uint64_t r = e->rec_read.load(relaxed);
    const uint32_t k = std::min(max_frames, fill(e->rec_write.load(acquire), r));
    copyOut(e->rec_ring, e->rec_capacity, r, dst, k);
    e->rec_read.store(r + k, release);
    return k;
}

void kr_rec_reset(kr_engine* e) {
    e->rec_read.store(e->rec_write.load(acquire), release);
    e->rec_dropped.store(0, relaxed);
}

uint64_t kr_rec_dropped_frames(kr_engine* e) {
    return e->rec_dropped.load(relaxed);
}

uint32_t kr_loud_read(kr_engine* e, float* dst, uint32_t max_frames) {
    const uint64_t r = e->loud_read.load(relaxed);
    const uint32_t k = std::min(max_frames, fill(e->loud_write.load(acquire), r));
    const uint32_t slot = static_cast<uint32_t>(r) & (e->loud_capacity - 1);
    const uint32_t first = std::min(k, e->loud_capacity - slot);
    const float* ring = e->loud_ring;
    std::memcpy(dst, ring + size_t(slot) * KR_LOUD_CHANNELS,
                size_t(first) * KR_LOUD_CHANNELS * sizeof(float));
    std::memcpy(dst + size_t(first) * KR_LOUD_CHANNELS, ring,
                size_t(k - first) * KR_LOUD_CHANNELS * sizeof(float));
    e->loud_read.store(r + k, release);
    return k;
}

uint64_t kr_loud_dropped_frames(kr_engine* e) {
    return e->loud_dropped.load(relaxed);
}

void kr_loud_reset(kr_engine* e) {
    e->loud_read.store(e->loud_write.load(acquire), release);
    e->loud_dropped.store(0, relaxed);
}

uint32_t kr_player_space(kr_engine* e) {
    return e->player_capacity - fill(e->player_write.load(acquire), e->player_read.load(acquire));
}

uint32_t kr_player_queued(kr_engine* e) {
    return fill(e->player_write.load(acquire), e->player_read.load(acquire));
}

uint32_t kr_player_write(kr_engine* e, const float* src, uint32_t frames) {
    const uint64_t w = e->player_write.load(relaxed);
    const uint32_t space = e->player_capacity - fill(w, e->player_read.load(acquire));
    const uint32_t k = std::min(frames, space);
    copyIn(e->player_ring, e->player_capacity, w, src, k);
    e->player_write.store(w + k, release);
    return k;
}

uint64_t kr_player_consumed_frames(kr_engine* e) {
    return e->player_consumed.load(relaxed);
}

uint32_t kr_player_flush(kr_engine* e, int32_t deferred) {
    if (deferred != 0) return e->flush_request.fetch_add(1, std::memory_order_acq_rel) + 1;
    flushNow(e);
    const uint32_t ticket = e->flush_request.fetch_add(1, std::memory_order_acq_rel) + 1;
    e->flush_ack.exchange(ticket, std::memory_order_acq_rel);
    return ticket;
}

int32_t kr_player_flush_done(kr_engine* e, uint32_t ticket) {
    const auto ahead = static_cast<int32_t>(e->flush_ack.load(acquire) - ticket);
    return ahead >= 0 ? 1 : 0;
}

} // extern "C"
