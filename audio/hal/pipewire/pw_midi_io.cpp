/*
 * Moves MIDI between a filter's two ports and a MidiPort's queues: cycle() parses input into one
 * queue and writes the other out. Arrivals reach the main thread through an event source whose
 * callback, onWake(), runs the owner's handler.
 */
#include "audio/hal/pipewire/pw_midi_io.h"

#include "audio/hal/pipewire/pw_midi_buffers.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

namespace hal {

PwMidiIo::PwMidiIo(pw_loop* mainLoop, MidiPort& port, std::function<void()> arrived)
    : m_port(port), m_arrived(std::move(arrived)), m_mainLoop(mainLoop) {
    m_wake = pw_loop_add_event(m_mainLoop, &PwMidiIo::onWake, this);
}

PwMidiIo::~PwMidiIo() {
    if (m_wake) pw_loop_destroy_source(m_mainLoop, m_wake);
}

void* PwMidiIo::addPort(pw_filter* filter, bool output) {
    pw_properties* props = pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME,
                                             output ? kOutPort : kInPort, nullptr);
    // Mapped buffers give cycle() memory it can read and write directly; the filter takes
    // ownership of props.
    return pw_filter_add_port(filter, output ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT,
                              PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, props, nullptr, 0);
}

void PwMidiIo::onWake(void* data, uint64_t) {
    auto* self = static_cast<PwMidiIo*>(data);
    // Cleared first: what arrives while the handler runs wakes it again.
    self->m_wakePending.store(false, std::memory_order_release);
    if (self->m_arrived) self->m_arrived();
}

void PwMidiIo::cycle(void* in, void* out) {
    bool any = false;
    // The parser keeps its state between calls, so a message split across cycles still completes.
    // Only whole events count as arrivals: clock bytes or pitch bend wake nobody.
    pwmidi::readCycle(in, [&](const uint8_t* bytes, uint32_t size) {
        m_parser.feed(bytes, size, [&](const midi::Event& e) {
            m_port.received().push(e);
            any = true;
        });
    });
    // If three cycles queue events before onWake() runs, only the first finds the flag clear and
    // signals.
    if (any && m_wake && !m_wakePending.exchange(true, std::memory_order_acq_rel))
        pw_loop_signal_event(m_mainLoop, m_wake);
    // What does not fit in this cycle's buffer (or waits for a buffer) is
    // sent in a later cycle.
    pwmidi::writeCycle(out, [&](auto&& add) {
        m_port.toSend().drain(
            [&](const MidiPort::Message& m) { return add(m.data(), uint32_t(m.size())); });
    });
}

} // namespace hal
