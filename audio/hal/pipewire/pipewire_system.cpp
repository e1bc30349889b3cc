// The PipeWire system's lifecycle, change notifications and catalogue.
#include "audio/hal/pipewire/pipewire_system.h"

#include "audio/hal/pipewire/pw_engine_node.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <pipewire/pipewire.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hal {

namespace {

// Keeps a connection to the PipeWire server and answers device queries from its graph. connect()
// fills the graph, and later changes pass through graphChanged(), which gathers them as bits, to
// one queued applyChanges(), which repairs links before it calls listeners. When the server goes,
// serverLost() empties the lists and starts the timer that calls connect() again; shutdown()
// undoes our changes and ends this cycle for good. The lookups read the graph as it stands, ready
// aggregates, and the records aggregates keep of sub-devices that have left.
constexpr int kReconnectMs = 1000;

QString text(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

// Systems alive now, to be shut down while the application still exists.
std::vector<PipeWireSystem*>& liveSystems() {
    // Made on first use, so a system built during static initialisation finds the list ready.
    static std::vector<PipeWireSystem*> systems;
    return systems;
}

} // namespace

// Only tests that something accepts on the socket: it connects, closes at once and speaks no
// protocol. With XDG_RUNTIME_DIR=/run/user/1000 and the other two variables unset, the path is
// /run/user/1000/pipewire-0.
bool pipewireServerAnswers() {
    QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (dir.isEmpty()) dir = qgetenv("XDG_RUNTIME_DIR");
    QByteArray name = qgetenv("PIPEWIRE_REMOTE");
    if (name.isEmpty()) name = "pipewire-0";
    const QByteArray path = name.startsWith('/') ? name : dir + '/' + name;
    // An absolute remote name stands alone; only a relative one needs a runtime directory.
    if (dir.isEmpty() && !name.startsWith('/')) return false;
    sockaddr_un addr{};
    // The >= keeps one byte for the terminating zero, which the copy below does not write; it
    // comes from the zeroed addr. With Linux's 108-byte sun_path, 107 bytes fit and 108 are
    // refused.
    if (size_t(path.size()) >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file left behind with no listener refuses the connection, so its mere existence
    // does not count as an answer.
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

PipeWireSystem::PipeWireSystem()
    : m_graph(m_connection, [this] { return newID(); }), m_main(std::make_unique<QObject>()) {
    // m_main is the context of the queued calls and timer slots below, so its thread decides where
    // they run. A system built on another thread still gets them on the application's.
    if (auto* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        m_main->moveToThread(app->thread());
    // Both callbacks are set before the first connect(), so changes and a loss during it are
    // already handled.
    m_graph.onChange = [this](unsigned what) { graphChanged(what); };
    m_connection.onLost = [this] { serverLost(); };
    m_linkRetry.setSingleShot(true);
    // Zero adds no notification bits: the pass reconciles the links, and listeners are called only
    // for changes that were pending anyway.
    QObject::connect(&m_linkRetry, &QTimer::timeout, m_main.get(), [this] { graphChanged(0); });
    m_reconnect.setInterval(kReconnectMs);
    QObject::connect(&m_reconnect, &QTimer::timeout, m_main.get(), [this] {
        if (connect()) m_reconnect.stop();
    });
    if (!connect()) m_reconnect.start();
    // Moved streams and our nodes must be undone while the event loop and
    // the connection still exist, not in a static destructor.
    liveSystems().push_back(this);
    // Each system built adds a routine that walks the whole list. Repeated calls do nothing,
    // because shutdown() returns early once its flag is set.
    qAddPostRoutine([] {
        for (PipeWireSystem* s : liveSystems()) s->shutdown();
    });
}

PipeWireSystem::~PipeWireSystem() {
    shutdown();
    auto& live = liveSystems();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void PipeWireSystem::shutdown() {
    if (m_shutDown) return;
    // Set before anything is undone: from here connect() refuses and serverLost() no longer starts
    // the timer, so nothing brings the connection back.
    m_shutDown = true;
    m_reconnect.stop();
    m_linkRetry.stop();
    // Must come while the connection is open, since putting moved streams back writes to the
    // server's metadata.
    dropObjects();
    m_connection.sync(1000); // the metadata and destroy requests reach the server
    m_graph.clear();
    m_connection.close();
}

bool PipeWireSystem::connect() {
    if (m_shutDown || !m_connection.open()) return false;
    // Attached before the round trips, so that the graph hears the globals they bring.
    m_graph.attach();
    // Two round trips: the first brings every global, the second the info
    // of the nodes and clients bound while handling them.
    if (!m_connection.sync(2000) || !m_connection.sync(2000)) {
        m_graph.clear();
        m_connection.close();
        return false;
    }
    // Needs the metadata and stream nodes that the round trips brought, so it cannot run earlier.
    restoreJournaledMoves();
    // All three bits, because after a reconnect any list or default may differ from what listeners
    // last saw.
    graphChanged(PwGraph::Devices | PwGraph::Processes | PwGraph::Defaults);
    return true;
}

void PipeWireSystem::dropObjects() {
    dropMidi();
    // The taps keep their entries, ids and descriptions; only their moves and private sinks are
    // undone.
    for (auto& t : m_taps) releaseTap(*t);
    m_aggregates.clear(); // filters stop before their procedures' owners can go
}

void PipeWireSystem::serverLost() {
    qWarning("Korbelin: the PipeWire server went away; retrying every second");
    // The server is gone: nothing to undo there, only our proxies to free.
    for (auto& t : m_taps) {
        // Cleared directly rather than through releaseTap(), which would also call journalMoves()
        // and rewrite the file with no moves. This step leaves the file alone, and
        // restoreJournaledMoves() reads it on the next connect().
        t->moved.clear();
        t->sink.reset();
    }
    m_aggregates.clear();
    dropMidi();
    m_graph.clear();
    graphChanged(PwGraph::Devices | PwGraph::Processes | PwGraph::Defaults);
    if (!m_shutDown) m_reconnect.start();
}

void PipeWireSystem::graphChanged(unsigned what) {
    // Bits are added even when a pass is already queued. Devices followed by Processes in the same
    // turn gives one applyChanges() that sees both.
    m_pending |= what;
    if (m_applyQueued) return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(
        m_main.get(), [this] { applyChanges(); }, Qt::QueuedConnection);
}

void PipeWireSystem::retryLinksSoon(int ms) {
    // Later, not at once: the link set says when a refused link may be
    // asked for again. The earliest such time wins.
    if (m_linkRetry.isActive() && m_linkRetry.remainingTime() <= ms) return;
    // Starting a running timer replaces its pending shot: with 80 ms left, a request for 30
    // restarts it at 30, while one for 200 has already returned above.
    m_linkRetry.start(ms);
}

void PipeWireSystem::applyChanges() {
    // The flag and the bits are reset before the work, so a change caused by relinking or by a
    // listener queues another pass instead of being lost.
    m_applyQueued = false;
    const unsigned what = std::exchange(m_pending, 0u);
    // Links come first, so listeners run after the aggregates have been reconciled with the new
    // graph.
    for (auto& a : m_aggregates) relink(*a);
    if (m_connection.core()) relinkMidi();
    if (what & PwGraph::Devices) notify(kAudioHardwarePropertyDevices);
    if (what & PwGraph::Processes) notify(kAudioHardwarePropertyProcessObjectList);
    if (what & PwGraph::Defaults) {
        notify(kAudioHardwarePropertyDefaultInputDevice);
        notify(kAudioHardwarePropertyDefaultOutputDevice);
    }
}

// Matches on the system object and the selector alone; scope and element are not compared.
void PipeWireSystem::notify(AudioObjectPropertySelector selector) {
    std::vector<ListenerToken> tokens;
    for (const auto& [token, l] : m_listeners)
        if (l.object == kAudioObjectSystemObject && l.address.mSelector == selector)
            tokens.push_back(token);
    // Looked up again before each call: a listener may remove another.
    for (ListenerToken t : tokens) {
        const auto it = m_listeners.find(t);
        if (it == m_listeners.end()) continue;
        // A copy, because a listener that removes its own token erases the map entry while it is
        // still running.
        const PropertyListener fn = it->second.listener;
        const AudioObjectPropertyAddress address = it->second.address;
        fn(1, &address);
    }
}

Result<ListenerToken> PipeWireSystem::addPropertyListener(AudioObjectID object,
                                                          const AudioObjectPropertyAddress& address,
                                                          PropertyListener listener) {
    if (!listener) return failure<ListenerToken>(kAudio_ParamError);
    // Tokens count up from 1 and are not reused after removal, so a stale token cannot remove a
    // later listener.
    const ListenerToken token = m_nextToken++;
    m_listeners.emplace(token, Listener{object, address, std::move(listener)});
    return ok(token);
}

OSStatus PipeWireSystem::removePropertyListener(ListenerToken token) {
    // erase() gives the number removed, so removing the same token twice reports an illegal
    // operation the second time.
    return m_listeners.erase(token) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

// ---- Catalogue ----

std::vector<const PwGraph::Node*> PipeWireSystem::deviceNodes() const {
    // Private mute sinks have the class Audio/Sink and would pass the class test, hence the second
    // condition. The pointers are borrowed from the graph, so do not keep them across anything
    // that may change it.
    std::vector<const PwGraph::Node*> out;
    for (const auto& [id, n] : m_graph.nodes())
        if (isDeviceClass(n->mediaClass()) && !isMuteSink(*n)) out.push_back(n.get());
    return out;
}

const PwGraph::Node* PipeWireSystem::deviceNode(AudioObjectID id) const {
    const PwGraph::Node* n = m_graph.nodeByOid(id);
    return n && isDeviceClass(n->mediaClass()) && !isMuteSink(*n) ? n : nullptr;
}

std::vector<const PwGraph::Port*> PipeWireSystem::devicePorts(const PwGraph::Node& n,
                                                              bool input) const {
    // A device's input channels are its capture ports; a sink's monitor
    // ports are extra outputs, not channels, except on a virtual source whose
    // capture ports carry the monitor flag.
    if (!input) return m_graph.ports(n.id, false);
    // A stereo sink with two playback and two monitor ports thus has two output channels and no
    // input channels.
    const bool virtualSource = n.mediaClass() == "Audio/Source/Virtual";
    std::vector<const PwGraph::Port*> out;
    for (const PwGraph::Port* p : m_graph.ports(n.id, true))
        if (!p->monitor || virtualSource) out.push_back(p);
    return out;
}

const PipeWireSystem::SubDevice* PipeWireSystem::vanishedSub(AudioObjectID id) const {
    // A node still in the graph is never reported as vanished, even if an aggregate lists it.
    if (m_graph.nodeByOid(id)) return nullptr;
    for (const auto& a : m_aggregates)
        for (const SubDevice& sub : a->subs)
            if (sub.oid == id) return &sub;
    return nullptr;
}

// An aggregate under construction stays hidden from ordinary lookups until ready is set; only
// callers that pass building can reach it.
PipeWireSystem::Aggregate* PipeWireSystem::findAggregate(AudioObjectID id, bool building) {
    for (auto& a : m_aggregates)
        if (a->id == id && (a->ready || building)) return a.get();
    return nullptr;
}

PipeWireSystem::Tap* PipeWireSystem::findTap(AudioObjectID id) {
    for (auto& t : m_taps)
        if (t->id == id) return t.get();
    return nullptr;
}

PipeWireSystem::Tap* PipeWireSystem::findTapByUUID(const QString& uuid) {
    for (auto& t : m_taps)
        if (t->description.uuid == uuid) return t.get();
    return nullptr;
}

Result<std::vector<AudioObjectID>> PipeWireSystem::devices() {
    std::vector<AudioObjectID> ids;
    for (const PwGraph::Node* n : deviceNodes()) ids.push_back(n->oid);
    for (const auto& a : m_aggregates)
        if (a->ready) ids.push_back(a->id);
    return ok(ids);
}

Result<AudioObjectID> PipeWireSystem::translateUIDToDevice(const QString& uid) {
    for (const auto& a : m_aggregates)
        if (a->uid == uid && a->ready) return ok(a->id);
    const QByteArray name = uid.toUtf8();
    for (const PwGraph::Node* n : deviceNodes())
        if (n->name() == name) return ok(n->oid);
    // An unknown UID is a success carrying kAudioObjectUnknown, not a failure, so callers must
    // check the id. Aggregates are tried first and win over a node of the same name.
    return ok(kAudioObjectUnknown);
}

Result<AudioObjectID> PipeWireSystem::defaultDevice(bool input) {
    // The name may be empty or belong to no listed device; both give kAudioObjectUnknown. The
    // empty test below keeps a nameless node from matching an empty default.
    const QByteArray name = m_graph.defaultName(input);
    for (const PwGraph::Node* n : deviceNodes())
        if (!name.isEmpty() && n->name() == name) return ok(n->oid);
    return ok(kAudioObjectUnknown);
}

Result<QString> PipeWireSystem::deviceUID(AudioObjectID device) {
    if (Aggregate* a = findAggregate(device)) return ok(a->uid);
    if (const PwGraph::Node* n = deviceNode(device)) return ok(text(n->name()));
    if (const SubDevice* sub = vanishedSub(device)) return ok(text(sub->name));
    return failure<QString>(kAudioHardwareBadObjectError);
}

Result<QString> PipeWireSystem::objectName(AudioObjectID object) {
    if (Aggregate* a = findAggregate(object)) return ok(a->name);
    if (Tap* t = findTap(object)) return ok(t->description.name);
    if (const PwGraph::Node* n = deviceNode(object)) {
        // The description is what people read; node.name, which is also the UID, stands in when it
        // is empty.
        for (const char* key : {"node.description", "node.name"})
            if (!n->prop(key).isEmpty()) return ok(text(n->prop(key)));
    }
    if (const SubDevice* sub = vanishedSub(object)) return ok(sub->displayName);
    if (const PwGraph::Client* c = processClient(object))
        return ok(text(processProp(*c, "application.name")));
    return failure<QString>(kAudioHardwareBadObjectError);
}

Result<uint32_t> PipeWireSystem::transportType(AudioObjectID device) {
    if (findAggregate(device)) return ok(kAudioDeviceTransportTypeAggregate);
    const PwGraph::Node* n = deviceNode(device);
    if (!n) return failure<uint32_t>(kAudioHardwareBadObjectError);
    const QByteArray api = n->prop("device.api");
    const QByteArray bus = n->prop("device.bus");
    // The virtual tests come before bus and API, so a virtual node is reported as such whatever
    // those say.
    if (n->prop("node.virtual") == "true" || n->prop("factory.name") == "support.null-audio-sink")
        return ok(kAudioDeviceTransportTypeVirtual);
    if (api == "bluez5" || bus == "bluetooth") return ok(fourCharCode("blue"));
    // Tested before the API, since a USB card driven by ALSA has both properties and would
    // otherwise count as built in.
    if (bus == "usb") return ok(fourCharCode("usb "));
    if (api == "alsa") return ok(kAudioDeviceTransportTypeBuiltIn);
    return ok(uint32_t(0));
}

Result<std::vector<uint32_t>> PipeWireSystem::streamConfiguration(AudioObjectID device,
                                                                  bool input) {
    std::vector<uint32_t> streams;
    // One stream per sub-device that has channels, in channel order. Inputs of 2, 0 and 1 on a
    // node with 5 inputs give 2, 1 and then 2 for the tap.
    if (Aggregate* a = findAggregate(device)) {
        uint32_t sum = 0;
        for (const SubDevice& sub : a->subs) {
            const uint32_t c = input ? sub.in : sub.out;
            if (c > 0) streams.push_back(c);
            sum += c;
        }
        // Inputs beyond the sub-devices' sum are reported as the tap's stream. The comparison also
        // keeps the unsigned subtraction from wrapping.
        if (input && a->tap != 0 && a->node && a->node->inputs() > sum)
            streams.push_back(a->node->inputs() - sum);
        return ok(streams);
    }
    uint32_t channels = 0;
    if (const PwGraph::Node* n = deviceNode(device))
        channels = uint32_t(devicePorts(*n, input).size());
    else if (const SubDevice* sub = vanishedSub(device))
        channels = input ? sub->in : sub->out;
    else
        return failure<std::vector<uint32_t>>(kAudioHardwareBadObjectError);
    // A device without channels in this direction gives an empty list; only an unknown id is an
    // error.
    if (channels > 0) streams.push_back(channels);
    return ok(streams);
}

} // namespace hal

namespace hal {

std::optional<bool> PipeWireSystem::realtimeIOThread() {
    return m_connection.dataThreadRealtime();
}

} // namespace hal
