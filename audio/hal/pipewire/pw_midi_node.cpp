#include "audio/hal/pipewire/pw_midi_node.h"

#include "audio/hal/pipewire/pw_connection.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

namespace hal {

PwMidiNode::PwMidiNode(PwConnection& connection, MidiPort& port, std::function<void()> arrived)
    : m_io(connection.loop(), port, std::move(arrived)) {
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
    if (!m_filter || !m_io.ok()) {
        m_failed = true;
        return;
    }
    pw_filter_add_listener(m_filter, &m_hook, &events, this);
    m_in = PwMidiIo::addPort(m_filter, false);
    m_out = PwMidiIo::addPort(m_filter, true);
    if (!m_in || !m_out || pw_filter_connect(m_filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
        m_failed = true;
}

PwMidiNode::~PwMidiNode() {
    if (!m_filter) return;
    // Taken off the data loop here, so nothing signals the I/O's source after.
    spa_hook_remove(&m_hook);
    pw_filter_destroy(m_filter);
}

uint32_t PwMidiNode::nodeId() const {
    // A filter that could not be created gives the same id as one the server has not numbered yet;
    // failed() tells the two apart.
    return m_filter ? pw_filter_get_node_id(m_filter) : SPA_ID_INVALID;
}

void PwMidiNode::onProcess(void* data, spa_io_position*) {
    auto* self = static_cast<PwMidiNode*>(data);
    self->m_io.cycle(self->m_in, self->m_out);
}

} // namespace hal
