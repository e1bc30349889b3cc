// The audio seam over PipeWire. Devices are the graph's Audio/* nodes (UID =
// node.name), processes are the clients that own application output streams
// (an application keeps its client while its streams come and go), defaults
// come from the session's "default" metadata. An aggregate is one "Korbelin
// Engine" filter node whose ports this program links to its sub-devices'
// ports, and a process tap becomes more input ports of that node, linked from
// the tapped streams (or, when the originals are muted, from a private sink
// the streams are moved to).
//
// Everything runs on the Qt main thread except the filter's real-time
// callback. Graph changes are collected and handled once per event-loop turn:
// links follow streams and devices, then listeners are called. Calls that
// wait for the server keep the Qt event loop turning, so listeners and timers
// may run inside them. When the server goes away every object of ours is
// dropped, the lists turn empty (so the engine's owner sees its devices
// vanish) and the connection is retried every second.
#pragma once

#include "audio/hal/pipewire/pw_connection.h"
#include "audio/hal/pipewire/pw_graph.h"
#include "audio/hal/pipewire/pw_link_set.h"
#include "audio/hal/pipewire/pw_midi_node.h"
#include "audio/hal/system.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hal {

class PwEngineNode;

// [any] A PipeWire server answers on this user's socket.
bool pipewireServerAnswers();

class PipeWireSystem final : public System {
public:
    // [main] Connects at once when a server answers, else keeps trying.
    PipeWireSystem();
    // [main] Leaves no node, link, moved stream or metadata entry behind.
    ~PipeWireSystem() override;

    std::optional<bool> realtimeIOThread() override;
    MidiPort* midiPort() override;
    // [main] Connected to a server now.
    bool isConnected() const { return m_connection.isOpen(); }
    // [main] Undoes everything this process did to the graph and closes the
    // connection; the system then stays empty. Runs at application exit.
    void shutdown();

    QString backendName() const override { return QStringLiteral("pipewire"); }
    Result<std::vector<AudioObjectID>> devices() override;
    Result<std::vector<AudioObjectID>> processObjects() override;
    Result<std::vector<AudioObjectID>> activeSubDevices(AudioObjectID aggregate) override;
    Result<AudioObjectID> translateUIDToDevice(const QString& uid) override;
    Result<AudioObjectID> translatePIDToProcessObject(int32_t pid) override;
    Result<AudioObjectID> defaultDevice(bool input) override;
    Result<QString> deviceUID(AudioObjectID device) override;
    Result<QString> objectName(AudioObjectID object) override;
    Result<uint32_t> transportType(AudioObjectID device) override;
    Result<std::vector<uint32_t>> streamConfiguration(AudioObjectID device, bool input) override;
    Result<DeviceHardware> deviceHardware(AudioObjectID device) override;
    Result<double> nominalSampleRate(AudioObjectID device) override;
    OSStatus setNominalSampleRate(AudioObjectID device, double hz) override;
    Result<uint32_t> bufferFrameSize(AudioObjectID device) override;
    OSStatus setBufferFrameSize(AudioObjectID device, uint32_t frames) override;
    // The engine node takes each cycle's quantum as the graph hands it over.
    bool resizesRunningBuffers() const override { return true; }
    bool reshapesRunningAggregates() const override { return true; }
    bool retimesRunningAggregates() const override { return true; }
    Result<int32_t> processPID(AudioObjectID process) override;
    Result<QString> processBundleID(AudioObjectID process) override;
    Result<uint32_t> processIsRunningOutput(AudioObjectID process) override;
    std::optional<QString> applicationName(int32_t pid) override;
    Result<QString> processOutputDevice(AudioObjectID process) override;
    OSStatus setProcessOutputDevice(AudioObjectID process, const QString& uid) override;
    bool supportsTapBundleIDs() const override { return true; }
    Result<AudioObjectID> createProcessTap(const TapDescription& description) override;
    Result<uint32_t> tapChannelCount(AudioObjectID tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    Result<AudioObjectID> createAggregateDevice(const QVariantMap& description) override;
    OSStatus destroyAggregateDevice(AudioObjectID aggregate) override;
    // Ports of devices that stay keep their links; new ones are added and
    // linked; once those links carry data the callback switches tables in
    // one invoke (atSwitch with it); then the old links go.
    OSStatus reshapeAggregate(AudioObjectID aggregate, const QVariantMap& description,
                              const std::function<bool()>& atSwitch) override;
    Result<AudioDeviceIOProcID> createIOProcID(AudioObjectID device, AudioDeviceIOProc proc,
                                               void* clientData) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) override;
    Result<ListenerToken> addPropertyListener(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address,
                                              PropertyListener listener) override;
    OSStatus removePropertyListener(ListenerToken token) override;

    // [main] The aggregate's reshapes whose first cycle has run, and the
    // graph position of the last one's; none for no such aggregate.
    struct Reshaped {
        uint64_t count = 0;
        uint64_t position = 0;
    };
    std::optional<Reshaped> reshaped(AudioObjectID aggregate);

private:
    // A private sink that tapped streams are moved to while their originals
    // are muted; it lives on this connection, so it goes if the program dies.
    struct MuteSink {
        MuteSink(pw_core* core, const QByteArray& nodeName);
        ~MuteSink();
        MuteSink(const MuteSink&) = delete;
        MuteSink& operator=(const MuteSink&) = delete;
        QByteArray name;
        pw_proxy* proxy = nullptr;
    };
    struct Tap {
        AudioObjectID id = 0;
        TapDescription description;
        std::unique_ptr<MuteSink> sink; // while muting and in an aggregate
        // Streams moved to the sink, by object.serial (global ids are reused
        // within seconds), with the target.object entry each had before.
        std::map<uint64_t, std::optional<PwGraph::MetaValue>> moved;
    };
    // A device as it joined an aggregate. Its channels keep their place in
    // the node's layout even when the device goes, so the aggregate still
    // answers for it until it is rebuilt.
    struct SubDevice {
        QByteArray name; // node.name, the UID
        AudioObjectID oid = 0;
        QString displayName;
        uint32_t in = 0, out = 0;
    };
    struct IOProc {
        AudioDeviceIOProcID id = 0;
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
        bool started = false;
    };
    struct Aggregate {
        AudioObjectID id = 0;
        QString uid;
        QString name;
        std::vector<SubDevice> subs; // in channel order
        // During a reshape: the next layout's sub-devices, linked beside.
        std::optional<std::vector<SubDevice>> reshaping;
        AudioObjectID reshapingTap = 0; // the next layout's tap, while reshaping
        bool reshapeBusy = false;       // a reshape runs, in its waits or not
        AudioObjectID tap = 0;
        bool ready = false; // false while createAggregateDevice builds it
        std::unique_ptr<PwEngineNode> node;
        std::unique_ptr<PwLinkSet> links;
        std::vector<IOProc> procs;
    };
    struct Listener {
        AudioObjectID object = 0;
        AudioObjectPropertyAddress address{};
        PropertyListener listener;
    };

    AudioObjectID newID() { return m_nextID++; }
    bool connect();
    void serverLost();
    void dropObjects();
    void graphChanged(unsigned what);
    // A link was refused: every aggregate reconciles its links again shortly.
    void retryLinksSoon(int ms);
    void applyChanges();
    void notify(AudioObjectPropertySelector selector);

    // Device catalogue (pipewire_system.cpp).
    std::vector<const PwGraph::Node*> deviceNodes() const;
    const PwGraph::Node* deviceNode(AudioObjectID id) const;
    std::vector<const PwGraph::Port*> devicePorts(const PwGraph::Node& n, bool input) const;
    // False while a device still lacks ports for the channels it announces.
    bool portsComplete(const PwGraph::Node& n) const;
    // A sub-device of a live aggregate that is no longer in the graph.
    const SubDevice* vanishedSub(AudioObjectID id) const;
    // Ready aggregates only, unless building ones are asked for too.
    Aggregate* findAggregate(AudioObjectID id, bool building = false);
    Tap* findTap(AudioObjectID id);
    Tap* findTapByUUID(const QString& uuid);

    // Process catalogue (pipewire_processes.cpp).
    std::vector<const PwGraph::Node*> outputStreams(uint32_t client) const;
    const PwGraph::Client* processClient(AudioObjectID id) const;
    // The first of the client's output streams that has the property, else
    // the client's own.
    QByteArray processProp(const PwGraph::Client& c, const char* key) const;
    int32_t pidOf(const PwGraph::Client& c) const;
    QString bundleIDOf(const PwGraph::Client& c) const;
    // [main] Keeps the moved streams on disk while any are moved.
    void journalMoves();
    // [main] Puts back what a run that died had moved (its private sink gone).
    void restoreJournaledMoves();
    // [main] Whether the stream plays into one of the mixer's own devices.
    bool playsIntoOwnDevice(const PwGraph::Node& stream) const;
    bool tapTakes(const Tap& tap, const PwGraph::Node& stream) const;
    // Application outputs (pipewire_app_routes.cpp).
    // [main] The node a target value names: by node.name, serial or id.
    const PwGraph::Node* targetNode(const QByteArray& value) const;
    // [main] Where the "default" metadata sends the stream: its target.object
    // entry, else its target.node; null when neither names a node.
    const PwGraph::Node* movedTo(const PwGraph::Node& stream) const;

    // Aggregates and I/O procedures (pipewire_aggregate.cpp).
    // Keeps the event loop turning until done, the deadline or a lost
    // connection; true when done held.
    bool waitForGraph(int timeoutMs, const std::function<bool()>& done);
    void relink(Aggregate& a);
    std::vector<SubDevice> subDevicesOf(const AggregateDescription& d);
    void waitForSubDevicePorts(const AggregateDescription& d);
    static uint32_t inputsOf(const std::vector<SubDevice>& subs);
    void linksFor(const Aggregate& a, const std::vector<SubDevice>& subs,
                  const std::vector<QByteArray>& inNames, const std::vector<QByteArray>& outNames,
                  std::vector<PwLinkSet::Want>& wanted) const;
    void dropBuilding(AudioObjectID id);
    OSStatus changeProc(AudioObjectID device, AudioDeviceIOProcID proc, int change);

    // MIDI (pipewire_midi.cpp): Korbelin's MIDI node, made once a port is
    // asked for, and its links to the controllers wanted by name.
    class PwMidiPort final : public MidiPort {
    public:
        explicit PwMidiPort(PipeWireSystem& system) : m_system(system) {}
        void linkControllers(const QStringList& names) override;
        QStringList controllers() const override;
        void announceLinked() { linked(); }
        void announceArrived() { arrived(); }
        QStringList wanted;

    private:
        PipeWireSystem& m_system;
    };
    void relinkMidi();
    void dropMidi();
    // The engine node the MIDI ports ride on: the newest running one.
    PwEngineNode* midiHost();
    bool isOwnMidiNode(uint32_t id) const;
    static bool isMidi(const PwGraph::Port& p) { return p.format == "8 bit raw midi"; }
    bool controllerMatches(const QStringList& names, const PwGraph::Node& n,
                           const PwGraph::Port& p) const;

    // Taps (pipewire_taps.cpp).
    // A private sink of a muting tap; not one of the user's devices.
    static bool isMuteSink(const PwGraph::Node& n);
    // Links the tap's streams to the inputs `names` gives from firstPort on.
    void followTap(Aggregate& a, Tap& tap, const std::vector<QByteArray>& names, uint32_t firstPort,
                   std::vector<PwLinkSet::Want>& wanted);
    void restoreTarget(uint64_t serial, const std::optional<PwGraph::MetaValue>& previous,
                       const QByteArray& ours);
    void releaseTap(Tap& tap);

    PwConnection m_connection;
    std::map<uint64_t, std::optional<PwGraph::MetaValue>> m_journaled; // what the file holds
    PwGraph m_graph;
    AudioObjectID m_nextID = 100;
    std::unique_ptr<PwMidiPort> m_midiPort;
    std::unique_ptr<PwMidiNode> m_midiNode;
    std::unique_ptr<PwLinkSet> m_midiLinks;
    std::vector<std::unique_ptr<Aggregate>> m_aggregates;
    std::vector<std::unique_ptr<Tap>> m_taps;
    std::map<ListenerToken, Listener> m_listeners;
    ListenerToken m_nextToken = 1;
    unsigned m_pending = 0;
    bool m_applyQueued = false;
    QTimer m_linkRetry;
    bool m_shutDown = false;
    QTimer m_reconnect;
    std::unique_ptr<QObject> m_main; // receiver of queued calls
};

} // namespace hal
