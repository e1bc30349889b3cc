// One thread to one other, without locks: the audio thread hands MIDI events
// to the main thread (and the main thread hands feedback bytes back) through
// PipeWire's own single-producer single-consumer ring.
//
// Real-time protocol: push() on the producing thread and drain() on the
// consuming one; neither allocates, locks or waits. A full queue drops what
// does not fit and counts it.
#pragma once

#include <spa/utils/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace midi {

template <typename T, uint32_t Capacity> class EventQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    EventQueue() { spa_ringbuffer_init(&m_ring); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // [producer] False (and counted) when the queue is full.
    bool push(const T& item) {
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_write_index(&m_ring, &index);
        if (filled < 0 || uint32_t(filled) >= Capacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        m_items[index & (Capacity - 1)] = item;
        spa_ringbuffer_write_update(&m_ring, int32_t(index + 1));
        return true;
    }

    // [consumer] Calls take(const T&) for what is queued, oldest first; a
    // take that returns bool can say false to leave that item and the rest
    // queued for the next drain. How many were taken.
    template <typename Take> uint32_t drain(Take&& take) {
        uint32_t index = 0;
        const int32_t avail = spa_ringbuffer_get_read_index(&m_ring, &index);
        if (avail <= 0) return 0;
        uint32_t taken = 0;
        for (; taken < uint32_t(avail); ++taken) {
            const T& item = m_items[(index + taken) & (Capacity - 1)];
            if constexpr (std::is_same_v<std::invoke_result_t<Take&, const T&>, bool>) {
                if (!take(item)) break;
            } else {
                take(item);
            }
        }
        spa_ringbuffer_read_update(&m_ring, int32_t(index + taken));
        return taken;
    }

    // [any] Items refused because the queue was full.
    uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    spa_ringbuffer m_ring;
    T m_items[Capacity] = {};
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace midi
