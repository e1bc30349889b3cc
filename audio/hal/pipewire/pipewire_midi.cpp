// Korbelin's MIDI node and its links: every MIDI output of a wanted
// controller into the node's input, and the node's output into the
// controller's MIDI inputs for feedback. A controller is wanted by the name
// a person sees: a MIDI bridge port's alias, or a node's description, nick
// or name. Links follow the graph, so a controller plugged in again is
// linked again.
#include "audio/hal/pipewire/pipewire_system.h"

namespace hal {

namespace {

bool same(const QByteArray& a, const QString& b) {
    return !a.isEmpty() && QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

MidiPort* PipeWireSystem::midiPort() {
    if (!m_midiPort) {
        m_midiPort = std::make_unique<PwMidiPort>(*this);
        graphChanged(PwGraph::Ports);
    }
    return m_midiPort.get();
}

void PipeWireSystem::PwMidiPort::linkControllers(const QStringList& names) {
    wanted = names;
    m_system.graphChanged(PwGraph::Ports);
}

QStringList PipeWireSystem::PwMidiPort::controllers() const {
    QStringList names;
    const uint32_t self = m_system.m_midiNode ? m_system.m_midiNode->nodeId() : SPA_ID_INVALID;
    for (const auto& [id, n] : m_system.m_graph.nodes()) {
        if (id == self) continue;
        for (const PwGraph::Port* p : m_system.m_graph.ports(id, true)) {
            if (!isMidi(*p)) continue;
            QByteArray name = !p->alias.isEmpty() && n->name() == "Midi-Bridge" ? p->alias
                              : !n->prop("node.description").isEmpty() ? n->prop("node.description")
                                                                       : n->name();
            if (!names.contains(QString::fromUtf8(name))) names << QString::fromUtf8(name);
        }
    }
    return names;
}

bool PipeWireSystem::controllerMatches(const QStringList& names, const PwGraph::Node& n,
                                       const PwGraph::Port& p) const {
    for (const QString& name : names)
        if (same(p.alias, name) || same(n.prop("node.description"), name) ||
            same(n.prop("node.nick"), name) || same(n.name(), name))
            return true;
    return false;
}

void PipeWireSystem::relinkMidi() {
    if (!m_midiPort || m_shutDown) return;
    if (!m_midiNode) {
        // Handed on from the loop's dispatch: what the model does with MIDI
        // (a scene load, say) may turn this connection's loop itself.
        m_midiNode = std::make_unique<PwMidiNode>(m_connection, *m_midiPort, [this] {
            QTimer::singleShot(0, m_main.get(), [this] {
                if (m_midiPort) m_midiPort->announceArrived();
            });
        });
        m_midiLinks =
            std::make_unique<PwLinkSet>(m_connection, [this](int ms) { retryLinksSoon(ms); });
        // A controller is told every value once a link to or from it carries
        // data (feedback sent before that would be lost).
        m_midiLinks->setOnActive([this] {
            QTimer::singleShot(0, m_main.get(), [this] {
                if (m_midiPort) m_midiPort->announceLinked();
            });
        });
        if (m_midiNode->failed()) qWarning("Korbelin: the MIDI node could not be made");
    }
    const uint32_t self = m_midiNode->nodeId();
    if (self == SPA_ID_INVALID) return; // asked again once the graph has it
    const PwGraph::Port* in = nullptr;
    const PwGraph::Port* out = nullptr;
    for (const PwGraph::Port* p : m_graph.ports(self, false))
        if (p->name == PwMidiNode::kInPort) in = p;
    for (const PwGraph::Port* p : m_graph.ports(self, true))
        if (p->name == PwMidiNode::kOutPort) out = p;
    if (!in || !out) return;

    std::vector<PwLinkSet::Want> wanted;
    for (const auto& [id, n] : m_graph.nodes()) {
        if (id == self) continue;
        for (const bool output : {true, false})
            for (const PwGraph::Port* p : m_graph.ports(id, output)) {
                if (!isMidi(*p) || !controllerMatches(m_midiPort->wanted, *n, *p)) continue;
                if (output)
                    wanted.push_back({id, p->id, self, in->id});
                else
                    wanted.push_back({self, out->id, id, p->id});
            }
    }
    m_midiLinks->reconcile(wanted);
}

void PipeWireSystem::dropMidi() {
    m_midiLinks.reset();
    m_midiNode.reset();
}

} // namespace hal
