// MIDI in a PipeWire filter port's buffers: each message one cycle's
// sequence holds, and one cycle's sequence written. For process callbacks:
// nothing here allocates, locks or logs.
#pragma once

#include <pipewire/filter.h>
#include <spa/control/control.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <algorithm>
#include <cstdint>

namespace hal::pwmidi {

// Each MIDI message that reached an input port this cycle, as
// each(const uint8_t* bytes, uint32_t size).
template <class Each> void readCycle(void* port, Each&& each) {
    pw_buffer* b = pw_filter_dequeue_buffer(port);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    auto* pod = d.data && d.chunk ? static_cast<spa_pod*>(spa_pod_from_data(
                                        d.data, d.maxsize, d.chunk->offset, d.chunk->size))
                                  : nullptr;
    if (pod && spa_pod_is_sequence(pod)) {
        spa_pod_control* c;
        SPA_POD_SEQUENCE_FOREACH(reinterpret_cast<spa_pod_sequence*>(pod), c) {
            if (c->type == SPA_CONTROL_Midi)
                each(static_cast<const uint8_t*>(SPA_POD_BODY(&c->value)),
                     SPA_POD_BODY_SIZE(&c->value));
        }
    }
    pw_filter_queue_buffer(port, b);
}

// This cycle's sequence on an output port: fill(add) calls
// add(const uint8_t* bytes, uint32_t size) for each message, each at the
// cycle's start; add says false, writing nothing, once the buffer is full.
// False when the port had no buffer free.
template <class Fill> bool writeCycle(void* port, Fill&& fill) {
    pw_buffer* b = pw_filter_dequeue_buffer(port);
    if (!b) return false;
    spa_data& d = b->buffer->datas[0];
    if (!d.data || !d.chunk) {
        pw_filter_queue_buffer(port, b);
        return false;
    }
    spa_pod_builder builder;
    spa_pod_frame frame;
    spa_pod_builder_init(&builder, d.data, d.maxsize);
    spa_pod_builder_push_sequence(&builder, &frame, 0);
    // The control mixer in front of each MIDI input copies what it is sent
    // into buffers of its own, 4096 bytes unless negotiated otherwise, and a
    // sequence that overflows them arrives as nothing at all: one cycle
    // carries at most half that (about 80 messages), the rest waits.
    constexpr uint32_t kCycleBytes = 2048;
    constexpr uint32_t kReserve = 64; // the control's header and the sequence's end
    const uint32_t limit = std::min<uint32_t>(d.maxsize, kCycleBytes);
    fill([&](const uint8_t* bytes, uint32_t size) {
        if (builder.state.offset + size + kReserve > limit) return false;
        spa_pod_builder_control(&builder, 0, SPA_CONTROL_Midi);
        spa_pod_builder_bytes(&builder, bytes, size);
        return true;
    });
    spa_pod_builder_pop(&builder, &frame);
    d.chunk->offset = 0;
    d.chunk->size = builder.state.offset;
    d.chunk->stride = 1;
    pw_filter_queue_buffer(port, b);
    return true;
}

} // namespace hal::pwmidi
