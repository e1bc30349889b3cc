// The PipeWire system's aggregates and I/O procedures.
#include "audio/hal/pipewire/pipewire_system.h"

#include "audio/hal/pipewire/pw_engine_node.h"
#include "audio/run_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <pipewire/pipewire.h>

namespace hal {

namespace {

constexpr uint32_t kDefaultFrames = 1024; // PipeWire's default quantum
constexpr uint32_t kTapChannels = 2;
constexpr int kNodeWaitMs = 2000;
constexpr int kQuantumWaitMs = 500;
constexpr int kDestroyWaitMs = 1000;
constexpr double kWaitSlice = 0.01; // seconds of event loop between checks

enum ProcChange { Start, Stop, Remove };

} // namespace

// ---- Rate and buffer size ----

bool PipeWireSystem::waitForGraph(int timeoutMs, const std::function<bool()>& done) {
    // The window stays alive meanwhile: the event loop dispatches this
    // connection's events along with timers and notifications, so whatever
    // the caller holds may change under it (it looks things up again after).
    auto* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        RunLoop::waitUntil(timeoutMs / 1000.0, kWaitSlice,
                           [&] { return !m_connection.isOpen() || done(); });
        return m_connection.isOpen() && done();
    }
    // No event loop to turn: this connection's events only.
    QElapsedTimer timer;
    timer.start();
    while (!done() && m_connection.isOpen() && timer.elapsed() < timeoutMs)
        m_connection.iterate(10);
    return m_connection.isOpen() && done();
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
    waitForGraph(kQuantumWaitMs, [&] {
        const Aggregate* now = findAggregate(device);
        return !now || now->node->frames() == granted;
    });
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

    waitForSubDevicePorts(d);
    if (!m_connection.isOpen()) return failure<AudioObjectID>(kAudioHardwareNotRunningError);

    // Listed from here on, so that a lost server takes it along, but not
    // found by the seam's calls until it is ready.
    auto owned = std::make_unique<Aggregate>();
    Aggregate& a = *owned;
    const AudioObjectID id = a.id = newID();
    a.uid = d.uid;
    a.name = d.name;
    a.subs = subDevicesOf(d);
    for (const SubEntry& entry : d.taps) {
        if (const Tap* t = findTapByUUID(entry.uid)) {
            a.tap = t->id;
            break;
        }
    }
    uint32_t inputs = a.tap ? kTapChannels : 0, outputs = 0;
    for (const SubDevice& sub : a.subs) {
        inputs += sub.in;
        outputs += sub.out;
    }
    a.node = std::make_unique<PwEngineNode>(m_connection, id, d.uid.toUtf8(), inputs, outputs,
                                            a.tap != 0);
    if (!a.node->connect()) return failure<AudioObjectID>(kAudioHardwareUnspecifiedError);
    const uint32_t ports = a.node->inputPorts();
    m_aggregates.push_back(std::move(owned));

    // Links need the node's ports as the registry shows them. Anything may
    // happen while waiting, the server going away included.
    const auto building = [&] { return findAggregate(id, true); };
    const auto gone = [&] { return !building() || building()->node->failed(); };
    waitForGraph(kNodeWaitMs, [&] {
        if (gone()) return true;
        const uint32_t node = building()->node->nodeId();
        return node != SPA_ID_INVALID && m_graph.ports(node, false).size() == ports &&
               m_graph.ports(node, true).size() == outputs;
    });
    if (gone() || !m_connection.isOpen()) {
        dropBuilding(id);
        return failure<AudioObjectID>(kAudioHardwareUnspecifiedError);
    }
    building()->links =
        std::make_unique<PwLinkSet>(m_connection, [this](int ms) { retryLinksSoon(ms); });
    relink(*building());
    // Rate and quantum reads are the graph's from the first cycle on.
    waitForGraph(kNodeWaitMs, [&] { return gone() || building()->node->cycles() > 0; });
    if (gone() || !m_connection.isOpen()) {
        dropBuilding(id);
        return failure<AudioObjectID>(kAudioHardwareUnspecifiedError);
    }
    if (building()->node->cycles() == 0)
        qWarning("Korbelin: the engine node has not run %d ms after it was linked; the graph "
                 "may have no driver for it yet",
                 kNodeWaitMs);
    building()->ready = true;
    graphChanged(PwGraph::Devices);
    return ok(id);
}

// A device that has only just appeared may not show all its ports yet, and
// the channels counted from them fix a layout.
void PipeWireSystem::waitForSubDevicePorts(const AggregateDescription& d) {
    waitForGraph(kNodeWaitMs, [&] {
        for (const SubEntry& sub : d.subDevices) {
            const PwGraph::Node* n = m_graph.nodeByName(sub.uid.toUtf8());
            if (n && deviceNode(n->oid) && !portsComplete(*n)) return false;
        }
        return true;
    });
}

uint32_t PipeWireSystem::inputsOf(const std::vector<SubDevice>& subs) {
    uint32_t in = 0;
    for (const SubDevice& sub : subs) in += sub.in;
    return in;
}

std::vector<PipeWireSystem::SubDevice> PipeWireSystem::subDevicesOf(const AggregateDescription& d) {
    std::vector<SubDevice> subs;
    for (const SubEntry& entry : d.subDevices) {
        const QByteArray name = entry.uid.toUtf8();
        const PwGraph::Node* n = m_graph.nodeByName(name);
        if (!n || !deviceNode(n->oid) ||
            std::any_of(subs.begin(), subs.end(),
                        [&](const SubDevice& s) { return s.name == name; }))
            continue;
        SubDevice sub{name,
                      n->oid,
                      {},
                      uint32_t(devicePorts(*n, true).size()),
                      uint32_t(devicePorts(*n, false).size())};
        sub.displayName = objectName(n->oid).value;
        subs.push_back(std::move(sub));
    }
    return subs;
}

OSStatus PipeWireSystem::reshapeAggregate(AudioObjectID id, const QVariantMap& description,
                                          const std::function<bool()>& atSwitch) {
    const AggregateDescription d = AggregateDescription::fromMap(description);
    const auto usable = [&] {
        Aggregate* a = findAggregate(id);
        return a && a->links && !a->node->failed() && m_connection.isOpen() ? a : nullptr;
    };
    Aggregate* a = usable();
    // One reshape at a time: a newer call arriving in this one's waits finds
    // the aggregate busy.
    if (!a || a->reshapeBusy) return kAudioHardwareBadDeviceError;
    a->reshapeBusy = true;
    const auto done = qScopeGuard([&] {
        if (Aggregate* left = findAggregate(id)) left->reshapeBusy = false;
    });
    // The next layout's tap, if any, has its ports last: the running tap's
    // kept, or new ones.
    AudioObjectID nextTap = 0;
    if (!d.taps.empty()) {
        const Tap* t = findTapByUUID(d.taps.front().uid);
        if (d.taps.size() != 1 || !t) return kAudioHardwareIllegalOperationError;
        nextTap = t->id;
    }
    if (d.uid != a->uid) return kAudioHardwareIllegalOperationError;
    waitForSubDevicePorts(d);
    if (!(a = usable())) return kAudioHardwareBadDeviceError;

    // A device that stays with the same channels keeps its ports and links.
    std::vector<SubDevice> subs = subDevicesOf(d);
    std::vector<int> keepIn, keepOut;
    for (const SubDevice& next : subs) {
        uint32_t in = 0, out = 0;
        const SubDevice* same = nullptr;
        for (const SubDevice& now : a->subs) {
            if (now.name == next.name && now.in == next.in && now.out == next.out) {
                same = &now;
                break;
            }
            in += now.in;
            out += now.out;
        }
        for (uint32_t j = 0; j < next.in; ++j) keepIn.push_back(same ? int(in + j) : -1);
        for (uint32_t j = 0; j < next.out; ++j) keepOut.push_back(same ? int(out + j) : -1);
    }
    if (nextTap) {
        const uint32_t in = inputsOf(a->subs);
        // Another tap gets ports of its own: until the switch the running
        // tap's streams alone are heard.
        const bool same = a->tap == nextTap;
        for (uint32_t j = 0; j < kTapChannels; ++j) keepIn.push_back(same ? int(in + j) : -1);
    }
    if (!a->node->stagePorts(keepIn, keepOut, nextTap != 0))
        return kAudioHardwareUnsupportedOperationError;
    const auto abandon = [&] {
        if (Aggregate* left = usable()) {
            left->reshaping.reset();
            left->reshapingTap = 0;
            relink(*left);
            left->node->dropUnused();
        }
        return kAudioHardwareUnspecifiedError;
    };
    const auto shown = [&](const Aggregate& agg) {
        const uint32_t self = agg.node->nodeId();
        for (const bool output : {false, true}) {
            std::vector<QByteArray> names;
            for (const PwGraph::Port* p : m_graph.ports(self, output)) names.push_back(p->name);
            for (const QByteArray& n : agg.node->stagedNames(output))
                if (std::find(names.begin(), names.end(), n) == names.end()) return false;
            if (!output && nextTap &&
                std::find(names.begin(), names.end(), PwEngineNode::kCentrePortName) == names.end())
                return false;
        }
        return true;
    };
    waitForGraph(kNodeWaitMs, [&] { return !usable() || shown(*usable()); });
    if (!(a = usable()) || !shown(*a)) return abandon();

    a->reshaping = subs;
    a->reshapingTap = nextTap;
    relink(*a);
    std::vector<PwLinkSet::Want> next;
    linksFor(*a, subs, a->node->stagedNames(false), a->node->stagedNames(true), next);
    const auto carrying = [&] {
        const Aggregate* now = usable();
        return !now || std::all_of(next.begin(), next.end(), [&](const PwLinkSet::Want& w) {
            return now->links->carrying(w);
        });
    };
    waitForGraph(kNodeWaitMs, carrying);
    if (!(a = usable()) || !carrying()) return abandon();

    if (!a->node->switchPorts(atSwitch)) return abandon();
    a->subs = std::move(subs);
    a->tap = nextTap;
    a->reshaping.reset();
    a->reshapingTap = 0;
    relink(*a);
    // The server has unlinked the old ports before they are set aside.
    const int ticket = m_connection.beginSync();
    waitForGraph(kDestroyWaitMs, [&] { return m_connection.synced(ticket); });
    if ((a = usable())) a->node->dropUnused();
    graphChanged(PwGraph::Devices);
    return kAudioHardwareNoError;
}

void PipeWireSystem::dropBuilding(AudioObjectID id) {
    const auto it = std::find_if(m_aggregates.begin(), m_aggregates.end(),
                                 [&](const auto& a) { return a->id == id; });
    if (it != m_aggregates.end()) m_aggregates.erase(it);
}

OSStatus PipeWireSystem::destroyAggregateDevice(AudioObjectID aggregate) {
    const auto it = std::find_if(m_aggregates.begin(), m_aggregates.end(),
                                 [&](const auto& a) { return a->id == aggregate && a->ready; });
    if (it == m_aggregates.end()) return kAudioHardwareBadDeviceError;
    if (Tap* t = findTap((*it)->tap)) releaseTap(*t);
    m_aggregates.erase(it); // stops the callbacks, then the links go with the node
    graphChanged(PwGraph::Devices);
    // Gone from the server, too, when this returns.
    const int ticket = m_connection.beginSync();
    waitForGraph(kDestroyWaitMs, [&] { return m_connection.synced(ticket); });
    return kAudioHardwareNoError;
}

Result<std::vector<AudioObjectID>> PipeWireSystem::activeSubDevices(AudioObjectID aggregate) {
    Aggregate* a = findAggregate(aggregate);
    if (!a) return failure<std::vector<AudioObjectID>>(kAudioHardwareBadObjectError);
    // Every sub-device of the node's channel layout, also one that has gone
    // (it still answers for its UID and channels): its channels keep their
    // offsets, so the list never shifts those of the devices after it.
    std::vector<AudioObjectID> ids;
    for (const SubDevice& sub : a->subs) {
        const PwGraph::Node* n = m_graph.nodeByName(sub.name);
        ids.push_back(n && deviceNode(n->oid) ? n->oid : sub.oid);
    }
    return ok(ids);
}

void PipeWireSystem::linksFor(const Aggregate& a, const std::vector<SubDevice>& subs,
                              const std::vector<QByteArray>& inNames,
                              const std::vector<QByteArray>& outNames,
                              std::vector<PwLinkSet::Want>& wanted) const {
    const uint32_t self = a.node->nodeId();
    // By name: ports added while running need not follow the channel order.
    QHash<QByteArray, uint32_t> ins, outs;
    for (const PwGraph::Port* p : m_graph.ports(self, false)) ins.insert(p->name, p->id);
    for (const PwGraph::Port* p : m_graph.ports(self, true)) outs.insert(p->name, p->id);
    uint32_t in = 0, out = 0;
    for (const SubDevice& sub : subs) {
        const PwGraph::Node* n = m_graph.nodeByName(sub.name);
        if (n && deviceNode(n->oid)) {
            const auto capture = devicePorts(*n, true);
            const auto playback = devicePorts(*n, false);
            for (uint32_t j = 0; j < sub.in && j < capture.size() && in + j < inNames.size(); ++j)
                if (const auto port = ins.find(inNames[in + j]); port != ins.end())
                    wanted.push_back({n->id, capture[j]->id, self, *port});
            for (uint32_t j = 0; j < sub.out && j < playback.size() && out + j < outNames.size();
                 ++j)
                if (const auto port = outs.find(outNames[out + j]); port != outs.end())
                    wanted.push_back({self, *port, n->id, playback[j]->id});
        }
        in += sub.in;
        out += sub.out;
    }
}

void PipeWireSystem::relink(Aggregate& a) {
    const uint32_t self = a.node ? a.node->nodeId() : SPA_ID_INVALID;
    if (!a.links || self == SPA_ID_INVALID) return;
    std::vector<PwLinkSet::Want> wanted;
    linksFor(a, a.subs, a.node->portNames(false), a.node->portNames(true), wanted);
    if (Tap* t = findTap(a.tap))
        followTap(a, *t, a.node->portNames(false), inputsOf(a.subs), wanted);
    if (a.reshaping) {
        linksFor(a, *a.reshaping, a.node->stagedNames(false), a.node->stagedNames(true), wanted);
        // A tap that stays keeps its ports, and so its links.
        if (Tap* t = findTap(a.reshapingTap); t && a.reshapingTap != a.tap)
            followTap(a, *t, a.node->stagedNames(false), inputsOf(*a.reshaping), wanted);
    }
    a.links->reconcile(wanted);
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

std::optional<PipeWireSystem::Reshaped> PipeWireSystem::reshaped(AudioObjectID aggregate) {
    const Aggregate* a = findAggregate(aggregate);
    if (!a) return std::nullopt;
    const PwEngineNode::Switched s = a->node->switched();
    return Reshaped{s.count, s.position};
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
