// MIDI in a PipeWire filter port's buffers, for the MIDI nodes the tests
// and benches make of their own: one cycle's sequence written, or each
// message of one read. Call from the filter's process callback.
#pragma once

#include <pipewire/filter.h>
#include <spa/control/control.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>

#include <cstdint>

namespace testmidi {

// This cycle's sequence on an output port: the message, or nothing when
// size is 0. False when the port had no buffer free.
inline bool writeCycle(void* port, const uint8_t* message, uint32_t size) {
    pw_buffer* b = pw_filter_dequeue_buffer(port);
    if (!b) return false;
    spa_data& d = b->buffer->datas[0];
    spa_pod_builder builder;
    spa_pod_frame frame;
    spa_pod_builder_init(&builder, d.data, d.maxsize);
    spa_pod_builder_push_sequence(&builder, &frame, 0);
    if (size > 0) {
        spa_pod_builder_control(&builder, 0, SPA_CONTROL_Midi);
        spa_pod_builder_bytes(&builder, message, size);
    }
    spa_pod_builder_pop(&builder, &frame);
    d.chunk->offset = 0;
    d.chunk->size = builder.state.offset;
    d.chunk->stride = 1;
    pw_filter_queue_buffer(port, b);
    return true;
}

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

} // namespace testmidi
