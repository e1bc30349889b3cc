// Korbelin's MIDI ports and their links: every MIDI output of a wanted
// controller into the input port, and the output port into the
// controller's MIDI inputs for feedback. A controller is wanted by the name
// a person sees: a MIDI bridge port's alias, or a node's description, nick
// or name. Links follow the graph, so a controller plugged in again is
// linked again.
//
// The ports ride on the newest engine node while one runs, so the data
// thread wakes once per cycle also with a controller linked, and its links
// outlive every change the engine takes in place. Otherwise they are on a
// node of their own, scheduled only while something is linked to it.
#include "audio/hal/pipewire/pipewire_system.h"

#include "audio/hal/pipewire/pw_engine_node.h"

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
    for (const auto& [id, n] : m_system.m_graph.nodes()) {
        if (m_system.isOwnMidiNode(id)) continue;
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

bool PipeWireSystem::isOwnMidiNode(uint32_t id) const {
    if (m_midiNode && m_midiNode->nodeId() == id) return true;
    return std::any_of(m_aggregates.begin(), m_aggregates.end(), [&](const auto& a) {
        return a->node && a->node->hasMidi() && a->node->nodeId() == id;
    });
}

PwEngineNode* PipeWireSystem::midiHost() {
    for (auto a = m_aggregates.rbegin(); a != m_aggregates.rend(); ++a)
        if ((*a)->ready && (*a)->node && !(*a)->node->failed()) return (*a)->node.get();
    return nullptr;
}

void PipeWireSystem::relinkMidi() {
    if (!m_midiPort || m_shutDown) return;
    // Handed on from the loop's dispatch: what the model does with MIDI (a
    // scene load, say) may turn this connection's loop itself.
    const auto arrived = [this] {
        QTimer::singleShot(0, m_main.get(), [this] {
            if (m_midiPort) m_midiPort->announceArrived();
        });
    };
    if (!m_midiLinks) {
        m_midiLinks =
            std::make_unique<PwLinkSet>(m_connection, [this](int ms) { retryLinksSoon(ms); });
        // A controller is told every value once a link to or from it carries
        // data (feedback sent before that would be lost).
        m_midiLinks->setOnActive([this] {
            QTimer::singleShot(0, m_main.get(), [this] {
                if (m_midiPort) m_midiPort->announceLinked();
            });
        });
    }
    PwEngineNode* host = midiHost();
    if (host && !host->servesMidi() && !host->serveMidi(*m_midiPort, arrived)) {
        qWarning("Korbelin: the engine node could not take the MIDI ports");
        host = nullptr;
    }
    if (!host && !m_midiNode) {
        m_midiNode = std::make_unique<PwMidiNode>(m_connection, *m_midiPort, arrived);
        if (m_midiNode->failed()) qWarning("Korbelin: the MIDI node could not be made");
    }
    const uint32_t self = host ? host->nodeId() : m_midiNode->nodeId();
    if (self == SPA_ID_INVALID) return; // asked again once the graph has it
    const PwGraph::Port* in = nullptr;
    const PwGraph::Port* out = nullptr;
    for (const PwGraph::Port* p : m_graph.ports(self, false))
        if (p->name == PwMidiIo::kInPort) in = p;
    for (const PwGraph::Port* p : m_graph.ports(self, true))
        if (p->name == PwMidiIo::kOutPort) out = p;
    if (!in || !out) return; // asked again once the graph shows them
    // The ports have moved: the node they were on goes, and its links with it.
    if (host) m_midiNode.reset();
    for (auto& a : m_aggregates)
        if (a->node && a->node.get() != host) a->node->stopMidi();

    std::vector<PwLinkSet::Want> wanted;
    for (const auto& [id, n] : m_graph.nodes()) {
        if (isOwnMidiNode(id)) continue;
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
