// The PipeWire system's aggregates, I/O procedures and process taps.
#include "audio/hal/pipewire/pipewire_system.h"

#include "audio/hal/pipewire/pw_engine_node.h"

#include <QElapsedTimer>
#include <algorithm>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <unistd.h>

namespace hal {

namespace {

constexpr uint32_t kDefaultFrames = 1024; // PipeWire's default quantum
constexpr uint32_t kTapChannels = 2;
constexpr int kNodeWaitMs = 2000;
constexpr int kQuantumWaitMs = 500;
constexpr int kDestroyWaitMs = 1000;

enum ProcChange { Start, Stop, Remove };

// Left (0) or right (1) tap port for a stream port; both for a mono one.
std::vector<int> tapSides(const PwGraph::Port& p, size_t index) {
    if (p.channel == "MONO") return {0, 1};
    if (p.channel == "FL") return {0};
    if (p.channel == "FR") return {1};
    return {int(index % 2)};
}

} // namespace

PipeWireSystem::MuteSink::MuteSink(pw_core* core, const QByteArray& nodeName) : name(nodeName) {
    pw_properties* props = pw_properties_new(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, name.constData(),
        PW_KEY_NODE_DESCRIPTION, "Korbelin Loopback", PW_KEY_MEDIA_CLASS, "Audio/Sink",
        "audio.position", "[ FL FR ]", "priority.session", "0", PW_KEY_NODE_VIRTUAL, "true",
        PW_KEY_OBJECT_LINGER, "false", nullptr);
    proxy = static_cast<pw_proxy*>(pw_core_create_object(core, "adapter", PW_TYPE_INTERFACE_Node,
                                                         PW_VERSION_NODE, &props->dict, 0));
    pw_properties_free(props);
}

PipeWireSystem::MuteSink::~MuteSink() {
    if (proxy) pw_proxy_destroy(proxy);
}

// ---- Rate and buffer size ----

void PipeWireSystem::waitForGraph(int timeoutMs, const std::function<bool()>& done) {
    // PipeWire events only: no listener runs inside the call that waits.
    QElapsedTimer timer;
    timer.start();
    while (!done() && m_connection.isOpen() && timer.elapsed() < timeoutMs)
        m_connection.iterate(10);
}

Result<double> PipeWireSystem::nominalSampleRate(AudioObjectID device) {
    if (Aggregate* a = findAggregate(device)) return ok(a->node->rate());
    const PwGraph::Node* n = deviceNode(device);
    if (!n) return failure<double>(kAudioHardwareBadObjectError);
    const double rate = n->prop("audio.rate").toDouble();
    return ok(rate > 0 ? rate : 48000.0);
}

OSStatus PipeWireSystem::setNominalSampleRate(AudioObjectID device, double hz) {
    Aggregate* a = findAggregate(device);
    if (!a)
        return deviceNode(device) ? kAudioHardwareUnsupportedOperationError
                                  : kAudioHardwareBadObjectError;
    if (!acceptableNominalRate(hz)) return kAudioHardwareIllegalOperationError;
    a->node->requestRate(hz);
    return kAudioHardwareNoError;
}

Result<uint32_t> PipeWireSystem::bufferFrameSize(AudioObjectID device) {
    if (Aggregate* a = findAggregate(device)) {
        const uint32_t frames = a->node->frames();
        return ok(frames ? frames : kDefaultFrames);
    }
    if (!deviceNode(device)) return failure<uint32_t>(kAudioHardwareBadObjectError);
    return ok(kDefaultFrames);
}

OSStatus PipeWireSystem::setBufferFrameSize(AudioObjectID device, uint32_t frames) {
    Aggregate* a = findAggregate(device);
    if (!a)
        return deviceNode(device) ? kAudioHardwareUnsupportedOperationError
                                  : kAudioHardwareBadObjectError;
    if (!acceptableBufferFrames(frames)) return kAudioHardwareIllegalOperationError;
    a->node->requestFrames(frames);
    // The graph grants a quantum at its next cycles, rounded down to a power
    // of two; a read right after this call should see it. Another client's
    // smaller wish or the graph's limits can keep it from coming: then the
    // wait ends and reads give what the graph does run.
    uint32_t granted = 1;
    while (granted * 2 <= frames) granted *= 2;
    waitForGraph(kQuantumWaitMs, [&] { return a->node->frames() == granted; });
    return kAudioHardwareNoError;
}

// ---- Aggregates ----

bool PipeWireSystem::portsComplete(const PwGraph::Node& n) const {
    // Until its info arrives a new node's properties and ports are unknown.
    if (!n.hasInfo) return false;
    // The registry announces ports after the node counts them.
    if (m_graph.ports(n.id, false).size() < n.infoInputs ||
        m_graph.ports(n.id, true).size() < n.infoOutputs)
        return false;
    // audio.position ("[ FL FR ]") names the channels the node will have.
    QByteArray position = n.prop("audio.position");
    position = position.replace('[', ' ').replace(']', ' ').replace(',', ' ').simplified();
    if (position.isEmpty()) return true; // it does not say
    const size_t channels = size_t(position.split(' ').size());
    const QByteArray kind = n.mediaClass();
    if (kind.contains("Source") && devicePorts(n, true).size() < channels) return false;
    if (kind.contains("Sink") && devicePorts(n, false).size() < channels) return false;
    if (kind.contains("Duplex") &&
        (devicePorts(n, true).size() < channels || devicePorts(n, false).size() < channels))
        return false;
    return true;
}

Result<AudioObjectID> PipeWireSystem::createAggregateDevice(const QVariantMap& description) {
    const AggregateDescription d = AggregateDescription::fromMap(description);
    if (d.uid.isEmpty()) return failure<AudioObjectID>(kAudio_ParamError);
    if (translateUIDToDevice(d.uid).value != kAudioObjectUnknown)
        return failure<AudioObjectID>(kAudioHardwareIllegalOperationError);
    if (!m_connection.isOpen()) return failure<AudioObjectID>(kAudioHardwareNotRunningError);

    // A device that has only just appeared may not show all its ports yet,
    // and the channels counted here fix the node's layout for good.
    waitForGraph(kNodeWaitMs, [&] {
        for (const SubEntry& sub : d.subDevices) {
            const PwGraph::Node* n = m_graph.nodeByName(sub.uid.toUtf8());
            if (n && deviceNode(n->oid) && !portsComplete(*n)) return false;
        }
        return true;
    });

    auto a = std::make_unique<Aggregate>();
    a->id = newID();
    a->uid = d.uid;
    a->name = d.name;
    for (const SubEntry& sub : d.subDevices) {
        const QByteArray name = sub.uid.toUtf8();
        const PwGraph::Node* n = m_graph.nodeByName(name);
        if (!n || !deviceNode(n->oid) ||
            std::find(a->subs.begin(), a->subs.end(), name) != a->subs.end())
            continue;
        a->subs.push_back(name);
        a->subIn.push_back(uint32_t(devicePorts(*n, true).size()));
        a->subOut.push_back(uint32_t(devicePorts(*n, false).size()));
    }
    for (const SubEntry& entry : d.taps) {
        const auto t = std::find_if(m_taps.begin(), m_taps.end(), [&](const auto& t) {
            return t->description.uuid == entry.uid;
        });
        if (t == m_taps.end()) continue;
        a->tap = (*t)->id;
        break;
    }
    uint32_t inputs = a->tap ? kTapChannels : 0, outputs = 0;
    for (uint32_t c : a->subIn) inputs += c;
    for (uint32_t c : a->subOut) outputs += c;

    a->node = std::make_unique<PwEngineNode>(m_connection, a->id, d.uid.toUtf8(), inputs, outputs);
    if (!a->node->connect()) return failure<AudioObjectID>(kAudioHardwareUnspecifiedError);
    // Links need the node's ports as the registry shows them.
    waitForGraph(kNodeWaitMs, [&] {
        const uint32_t id = a->node->nodeId();
        return a->node->failed() ||
               (id != SPA_ID_INVALID && m_graph.ports(id, false).size() == inputs &&
                m_graph.ports(id, true).size() == outputs);
    });
    if (a->node->failed() || !m_connection.isOpen())
        return failure<AudioObjectID>(kAudioHardwareUnspecifiedError);
    a->links = std::make_unique<PwLinkSet>(m_connection);
    relink(*a);
    // Rate and quantum reads are the graph's from the first cycle on.
    PwEngineNode& node = *a->node;
    waitForGraph(kNodeWaitMs, [&] { return node.cycles() > 0; });
    const AudioObjectID id = a->id;
    m_aggregates.push_back(std::move(a));
    graphChanged(PwGraph::Devices);
    return ok(id);
}

OSStatus PipeWireSystem::destroyAggregateDevice(AudioObjectID aggregate) {
    const auto it = std::find_if(m_aggregates.begin(), m_aggregates.end(),
                                 [&](const auto& a) { return a->id == aggregate; });
    if (it == m_aggregates.end()) return kAudioHardwareBadDeviceError;
    if (Tap* t = findTap((*it)->tap)) releaseTap(*t);
    m_aggregates.erase(it); // stops the callbacks, then the links go with the node
    // Gone from the server, too, when this returns.
    m_connection.sync(kDestroyWaitMs);
    graphChanged(PwGraph::Devices);
    return kAudioHardwareNoError;
}

Result<std::vector<AudioObjectID>> PipeWireSystem::activeSubDevices(AudioObjectID aggregate) {
    Aggregate* a = findAggregate(aggregate);
    if (!a) return failure<std::vector<AudioObjectID>>(kAudioHardwareBadObjectError);
    // Every sub-device that is part of the node's channel layout and still
    // exists; its channels sit at the same offsets whether or not its links
    // are up yet, so the list never shifts them.
    std::vector<AudioObjectID> ids;
    for (const QByteArray& name : a->subs)
        if (const PwGraph::Node* n = m_graph.nodeByName(name)) ids.push_back(n->oid);
    return ok(ids);
}

void PipeWireSystem::relink(Aggregate& a) {
    const uint32_t self = a.node ? a.node->nodeId() : SPA_ID_INVALID;
    if (!a.links || self == SPA_ID_INVALID) return;
    const auto ins = m_graph.ports(self, false);
    const auto outs = m_graph.ports(self, true);
    std::vector<PwLinkSet::Want> wanted;
    uint32_t in = 0, out = 0;
    for (size_t k = 0; k < a.subs.size(); ++k) {
        if (const PwGraph::Node* n = m_graph.nodeByName(a.subs[k])) {
            const auto capture = devicePorts(*n, true);
            const auto playback = devicePorts(*n, false);
            for (uint32_t j = 0; j < a.subIn[k] && j < capture.size() && in + j < ins.size(); ++j)
                wanted.push_back({n->id, capture[j]->id, self, ins[in + j]->id});
            for (uint32_t j = 0; j < a.subOut[k] && j < playback.size() && out + j < outs.size();
                 ++j)
                wanted.push_back({self, outs[out + j]->id, n->id, playback[j]->id});
        }
        in += a.subIn[k];
        out += a.subOut[k];
    }
    if (Tap* t = findTap(a.tap)) followTap(a, *t, wanted, in);
    a.links->reconcile(wanted);
}

// ---- Process taps ----

Result<AudioObjectID> PipeWireSystem::createProcessTap(const TapDescription& description) {
    auto t = std::make_unique<Tap>();
    t->id = newID();
    t->description = description;
    const AudioObjectID id = t->id;
    m_taps.push_back(std::move(t));
    return ok(id);
}

Result<uint32_t> PipeWireSystem::tapChannelCount(AudioObjectID tap) {
    if (!findTap(tap)) return failure<uint32_t>(kAudioHardwareBadObjectError);
    return ok(kTapChannels);
}

OSStatus PipeWireSystem::destroyProcessTap(AudioObjectID tap) {
    const auto it =
        std::find_if(m_taps.begin(), m_taps.end(), [&](const auto& t) { return t->id == tap; });
    if (it == m_taps.end()) return kAudioHardwareBadObjectError;
    releaseTap(**it);
    m_taps.erase(it);
    for (auto& a : m_aggregates)
        if (a->tap == tap) relink(*a);
    m_connection.sync(kDestroyWaitMs);
    return kAudioHardwareNoError;
}

bool PipeWireSystem::tapTakes(const Tap& tap, const PwGraph::Node& stream) const {
    if (stream.mediaClass() != "Stream/Output/Audio") return false;
    const int32_t pid = pidOf(stream);
    if (stream.client == m_connection.clientId() || pid == int32_t(::getpid())) return false;
    const TapDescription& d = tap.description;
    const auto listed =
        std::find(d.processes.begin(), d.processes.end(), stream.oid) != d.processes.end();
    if (d.exclusive) {
        // Later streams of an excluded process are excluded too.
        if (listed) return false;
        for (AudioObjectID p : d.processes)
            if (const PwGraph::Node* other = m_graph.nodeByOid(p);
                other && pid > 0 && pidOf(*other) == pid)
                return false;
        return true;
    }
    if (listed) return true;
    const QString bundle = bundleIDOf(stream);
    for (const QString& id : d.bundleIDs)
        if (!id.isEmpty() && (bundle == id || bundle.startsWith(id + QLatin1Char('.'))))
            return true;
    return false;
}

void PipeWireSystem::followTap(Aggregate& a, Tap& tap, std::vector<PwLinkSet::Want>& wanted,
                               uint32_t firstPort) {
    const uint32_t self = a.node->nodeId();
    const auto ins = m_graph.ports(self, false);
    if (ins.size() < firstPort + kTapChannels) return;
    const uint32_t sides[2] = {ins[firstPort]->id, ins[firstPort + 1]->id};
    const auto linkFrom = [&](const PwGraph::Node& source, bool monitors) {
        size_t index = 0;
        for (const PwGraph::Port* p : m_graph.ports(source.id, true)) {
            if (p->monitor != monitors) continue;
            for (int side : tapSides(*p, index))
                wanted.push_back({source.id, p->id, self, sides[side]});
            ++index;
        }
    };

    const bool mute = tap.description.muteBehavior == 1;
    if (mute && !tap.sink && m_connection.core())
        tap.sink = std::make_unique<MuteSink>(m_connection.core(),
                                              "korbelin.loopback." + QByteArray::number(tap.id));
    std::set<uint32_t> moved;
    for (const auto& [id, n] : m_graph.nodes()) {
        if (!tapTakes(tap, *n)) continue;
        if (!mute) {
            linkFrom(*n, false);
            continue;
        }
        // The session manager can only move a stream to a sink it knows; by
        // name, so that the move is not remembered for the application.
        if (!tap.moved.count(id) && m_graph.defaultMetadata())
            pw_metadata_set_property(m_graph.defaultMetadata(), id, "target.object", nullptr,
                                     tap.sink->name.constData());
        moved.insert(id);
    }
    if (mute) {
        tap.moved = std::move(moved);
        if (const PwGraph::Node* sink = m_graph.nodeByName(tap.sink->name)) linkFrom(*sink, true);
    }
}

void PipeWireSystem::releaseTap(Tap& tap) {
    if (pw_metadata* md = m_graph.defaultMetadata())
        for (uint32_t id : tap.moved)
            if (m_graph.node(id))
                pw_metadata_set_property(md, id, "target.object", nullptr, nullptr);
    tap.moved.clear();
    tap.sink.reset();
}

// ---- I/O procedures ----

Result<AudioDeviceIOProcID>
PipeWireSystem::createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData) {
    Aggregate* a = findAggregate(device);
    if (!a)
        return failure<AudioDeviceIOProcID>(deviceNode(device)
                                                ? kAudioHardwareUnsupportedOperationError
                                                : kAudioHardwareBadDeviceError);
    if (!proc) return failure<AudioDeviceIOProcID>(kAudio_ParamError);
    const AudioDeviceIOProcID id = newID();
    a->procs.push_back({id, proc, clientData, false});
    return ok(id);
}

OSStatus PipeWireSystem::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    return changeProc(device, proc, Start);
}

OSStatus PipeWireSystem::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    return changeProc(device, proc, Stop);
}

OSStatus PipeWireSystem::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    return changeProc(device, proc, Remove);
}

OSStatus PipeWireSystem::changeProc(AudioObjectID device, AudioDeviceIOProcID proc, int change) {
    Aggregate* a = findAggregate(device);
    if (!a) return kAudioHardwareBadDeviceError;
    const auto p = std::find_if(a->procs.begin(), a->procs.end(),
                                [&](const IOProc& p) { return p.id == proc; });
    if (p == a->procs.end()) return kAudioHardwareIllegalOperationError;
    if (change == Start && (a->node->failed() || !m_connection.isOpen()))
        return kAudioHardwareNotRunningError;
    if (change == Remove)
        a->procs.erase(p);
    else
        p->started = change == Start;
    PwEngineNode::Procs procs{};
    size_t n = 0;
    for (const IOProc& q : a->procs)
        if (q.started && n < procs.size()) procs[n++] = {q.proc, q.clientData};
    a->node->setProcs(procs);
    return kAudioHardwareNoError;
}

} // namespace hal
