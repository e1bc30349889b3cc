// The PipeWire system's processes: one per client that owns at least one
// application output stream. Applications open and close streams all the
// time (track changes, notification sounds, idle streams dropped); their
// client stays, so its object ID, pid and identifier stay too, and a plan
// built from the process list does not change with every stream.
#include "audio/hal/pipewire/pipewire_system.h"

#include <algorithm>
#include <pipewire/pipewire.h>
#include <unistd.h>

namespace hal {

namespace {

bool isOutputStream(const PwGraph::Node& n) {
    return n.mediaClass() == "Stream/Output/Audio";
}

} // namespace

std::vector<const PwGraph::Node*> PipeWireSystem::outputStreams(uint32_t client) const {
    std::vector<const PwGraph::Node*> out;
    for (const auto& [id, n] : m_graph.nodes())
        if (n->client == client && isOutputStream(*n)) out.push_back(n.get());
    return out;
}

const PwGraph::Client* PipeWireSystem::processClient(AudioObjectID id) const {
    const PwGraph::Client* c = m_graph.clientByOid(id);
    return c && !outputStreams(c->id).empty() ? c : nullptr;
}

QByteArray PipeWireSystem::processProp(const PwGraph::Client& c, const char* key) const {
    // What a stream says of its application comes first (the sound server's
    // streams carry it all, a native stream its own name and identifier),
    // then the client's own properties (a native client's pid and binary).
    for (const PwGraph::Node* n : outputStreams(c.id))
        if (QByteArray v = n->prop(key); !v.isEmpty()) return v;
    return c.props.value(key);
}

int32_t PipeWireSystem::pidOf(const PwGraph::Client& c) const {
    return processProp(c, "application.process.id").toInt();
}

QString PipeWireSystem::bundleIDOf(const PwGraph::Client& c) const {
    QByteArray id = processProp(c, "application.id");
    if (id.isEmpty()) id = processProp(c, "application.process.binary");
    return QString::fromUtf8(id);
}

Result<std::vector<AudioObjectID>> PipeWireSystem::processObjects() {
    std::vector<AudioObjectID> ids;
    for (const auto& [id, c] : m_graph.clients())
        if (!outputStreams(id).empty()) ids.push_back(c->oid);
    return ok(ids);
}

Result<AudioObjectID> PipeWireSystem::translatePIDToProcessObject(int32_t pid) {
    if (pid <= 0) return ok(kAudioObjectUnknown);
    for (const auto& [id, c] : m_graph.clients())
        if (!outputStreams(id).empty() && pidOf(*c) == pid) return ok(c->oid);
    return ok(kAudioObjectUnknown);
}

Result<int32_t> PipeWireSystem::processPID(AudioObjectID process) {
    const PwGraph::Client* c = processClient(process);
    if (!c) return failure<int32_t>(kAudioHardwareBadObjectError);
    return ok(pidOf(*c));
}

Result<QString> PipeWireSystem::processBundleID(AudioObjectID process) {
    const PwGraph::Client* c = processClient(process);
    if (!c) return failure<QString>(kAudioHardwareBadObjectError);
    return ok(bundleIDOf(*c));
}

Result<uint32_t> PipeWireSystem::processIsRunningOutput(AudioObjectID process) {
    const PwGraph::Client* c = processClient(process);
    if (!c) return failure<uint32_t>(kAudioHardwareBadObjectError);
    const auto streams = outputStreams(c->id);
    const bool running = std::any_of(streams.begin(), streams.end(), [](const PwGraph::Node* n) {
        return n->state == PW_NODE_STATE_RUNNING;
    });
    return ok(uint32_t(running ? 1 : 0));
}

std::optional<QString> PipeWireSystem::applicationName(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    for (const auto& [id, c] : m_graph.clients()) {
        if (outputStreams(id).empty() || pidOf(*c) != pid) continue;
        const QByteArray name = processProp(*c, "application.name");
        if (!name.isEmpty()) return QString::fromUtf8(name);
    }
    return std::nullopt;
}

bool PipeWireSystem::playsIntoOwnDevice(const PwGraph::Node& stream) const {
    // Where the stream plays: where it was moved to, else where it asked to
    // go, else the default sink.
    const PwGraph::Node* sink = movedTo(stream);
    QByteArray target;
    for (const char* key : {"target.object", "node.target"})
        if (!sink && target.isEmpty()) target = stream.prop(key);
    if (!sink && (target.isEmpty() || target == "-1")) target = m_graph.defaultName(false);
    if (!sink) sink = targetNode(target);
    const QByteArray name = sink ? sink->name() : target;
    return name.startsWith("Korbelin_"); // the virtual devices' names
}

bool PipeWireSystem::tapTakes(const Tap& tap, const PwGraph::Node& stream) const {
    if (!isOutputStream(stream)) return false;
    if (stream.client == m_connection.clientId()) return false;
    const PwGraph::Client* client = m_graph.client(stream.client);
    const int32_t pid =
        client ? pidOf(*client) : m_graph.appProp(stream, "application.process.id").toInt();
    if (pid == int32_t(::getpid())) return false;
    const TapDescription& d = tap.description;
    const bool listed = client && std::find(d.processes.begin(), d.processes.end(), client->oid) !=
                                      d.processes.end();
    if (d.exclusive) {
        // The mixer already hears what plays into its own virtual inputs;
        // taking it again would double it.
        if (playsIntoOwnDevice(stream)) return false;
        // Another connection of an excluded program is excluded too.
        if (listed) return false;
        for (AudioObjectID p : d.processes)
            if (const PwGraph::Client* other = m_graph.clientByOid(p);
                other && pid > 0 && pidOf(*other) == pid)
                return false;
        return true;
    }
    if (listed) return true;
    // By identifier: the stream's own, else its application's.
    QString bundle = QString::fromUtf8(stream.prop("application.id"));
    if (bundle.isEmpty() && client) bundle = bundleIDOf(*client);
    for (const QString& id : d.bundleIDs)
        if (!id.isEmpty() && (bundle == id || bundle.startsWith(id + QLatin1Char('.'))))
            return true;
    return false;
}

} // namespace hal
