#include "audio/hal/pipewire/pw_midi_node.h"

#include "audio/hal/pipewire/pw_connection.h"
#include "audio/hal/pipewire/pw_midi_buffers.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

namespace hal {

namespace {

void* addMidiPort(pw_filter* filter, pw_direction direction, const char* name) {
    pw_properties* props =
        pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, name, nullptr);
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, props, nullptr,
                              0);
}

} // namespace

PwMidiNode::PwMidiNode(PwConnection& connection, MidiPort& port, std::function<void()> arrived)
    : m_port(port), m_arrived(std::move(arrived)), m_mainLoop(connection.loop()) {
    m_wake = pw_loop_add_event(m_mainLoop, &PwMidiNode::onWake, this);
    static const pw_filter_events events = [] {
        pw_filter_events e{};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = &PwMidiNode::onProcess;
        return e;
    }();
    // Not always-process: while no controller is linked the node is not
    // scheduled, so it costs the data thread no second wake-up per cycle.
    // Unlinked ports have no buffers anyway; what waits to be sent stays
    // queued until a link carries it.
    pw_properties* props =
        pw_properties_new(PW_KEY_NODE_NAME, kNodeName, PW_KEY_NODE_DESCRIPTION, "Korbelin MIDI",
                          PW_KEY_MEDIA_NAME, "Korbelin MIDI", PW_KEY_MEDIA_TYPE, "Midi",
                          PW_KEY_MEDIA_CATEGORY, "Filter", PW_KEY_MEDIA_ROLE, "DSP", nullptr);
    m_filter = pw_filter_new(connection.core(), "Korbelin MIDI", props);
    if (!m_filter || !m_wake) {
        m_failed = true;
        return;
    }
    pw_filter_add_listener(m_filter, &m_hook, &events, this);
    m_in = addMidiPort(m_filter, PW_DIRECTION_INPUT, kInPort);
    m_out = addMidiPort(m_filter, PW_DIRECTION_OUTPUT, kOutPort);
    if (!m_in || !m_out || pw_filter_connect(m_filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
        m_failed = true;
}

PwMidiNode::~PwMidiNode() {
    if (m_filter) {
        // Taken off the data loop here, so nothing signals the source after.
        spa_hook_remove(&m_hook);
        pw_filter_destroy(m_filter);
    }
    if (m_wake) pw_loop_destroy_source(m_mainLoop, m_wake);
}

uint32_t PwMidiNode::nodeId() const {
    return m_filter ? pw_filter_get_node_id(m_filter) : SPA_ID_INVALID;
}

void PwMidiNode::onProcess(void* data, spa_io_position* position) {
    static_cast<PwMidiNode*>(data)->process(position);
}

void PwMidiNode::onWake(void* data, uint64_t) {
    auto* self = static_cast<PwMidiNode*>(data);
    // Cleared first: what arrives while the handler runs wakes it again.
    self->m_wakePending.store(false, std::memory_order_release);
    if (self->m_arrived) self->m_arrived();
}

void PwMidiNode::process(spa_io_position*) {
    readInput();
    writeOutput();
}

void PwMidiNode::readInput() {
    bool any = false;
    pwmidi::readCycle(m_in, [&](const uint8_t* bytes, uint32_t size) {
        m_parser.feed(bytes, size, [&](const midi::Event& e) {
            m_port.received().push(e);
            any = true;
        });
    });
    if (any && m_wake && !m_wakePending.exchange(true, std::memory_order_acq_rel))
        pw_loop_signal_event(m_mainLoop, m_wake);
}

void PwMidiNode::writeOutput() {
    // What does not fit in this cycle's buffer (or waits for a buffer) is
    // sent in a later cycle.
    pwmidi::writeCycle(m_out, [&](auto&& add) {
        m_port.toSend().drain(
            [&](const MidiPort::Message& m) { return add(m.data(), uint32_t(m.size())); });
    });
}

} // namespace hal
