// A mirror of the PipeWire graph as far as the audio seam needs it: nodes
// (bound, so that their full properties and state are known), ports, clients
// and the session's default devices. Filled from registry events on the main
// thread; every change is reported through onChange, never acted on here.
//
// Global ids are reused by the server within seconds, so every node and client
// also gets an object ID of ours that is never handed out twice, and what must
// outlive a turn of the event loop is keyed by object.serial.
#pragma once

#include "audio/hal/core_audio_types.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <spa/utils/hook.h>
#include <vector>

struct pw_metadata;
struct pw_node_info;
struct pw_proxy;
struct spa_dict;

namespace hal {

class PwConnection;

class PwGraph {
public:
    using Props = QHash<QByteArray, QByteArray>;

    struct Port {
        uint32_t id = 0;     // global id
        uint32_t node = 0;   // node's global id
        uint32_t portId = 0; // index within the node and direction
        QByteArray name;
        QByteArray channel; // audio.channel: FL, FR, MONO …
        QByteArray format;  // format.dsp: "32 bit float mono audio", "8 bit raw midi"
        QByteArray alias;   // port.alias: a MIDI bridge's "Device:Port" names
        bool output = false;
        bool monitor = false;
    };
    struct Node {
        uint32_t id = 0;
        AudioObjectID oid = 0;
        uint32_t client = 0xffffffffu;
        Props props;                              // registry properties, then the bound node's
        int state = 0;                            // enum pw_node_state; 3 = running
        bool hasInfo = false;                     // the bound node's info has arrived
        uint32_t infoInputs = 0, infoOutputs = 0; // port counts the node's info gives
        pw_proxy* proxy = nullptr;
        spa_hook hook{};
        PwGraph* graph = nullptr;

        QByteArray prop(const char* key) const { return props.value(key); }
        QByteArray mediaClass() const { return prop("media.class"); }
        QByteArray name() const { return prop("node.name"); }
        // Unique for the server's lifetime, unlike the global id.
        uint64_t serial() const { return prop("object.serial").toULongLong(); }
    };
    // A device object (an ALSA card, a Bluetooth device), bound for the
    // hardware keys its nodes lack: bus path, serial.
    struct Device {
        uint32_t id = 0;
        Props props;
        pw_proxy* proxy = nullptr;
        spa_hook hook{};
        PwGraph* graph = nullptr;
    };
    struct Client {
        uint32_t id = 0;
        AudioObjectID oid = 0;
        Props props;
        pw_proxy* proxy = nullptr;
        spa_hook hook{};
        PwGraph* graph = nullptr;
    };

    // A metadata value with its type ("Spa:Id", or empty for none).
    struct MetaValue {
        QByteArray type;
        QByteArray value;
        bool operator==(const MetaValue&) const = default;
    };

    enum Change : unsigned {
        Devices = 1,   // a device node, its properties or its ports
        Processes = 2, // a stream node or a client
        Defaults = 4,  // the default input or output
        Ports = 8,     // any port or node came or went (links may follow)
    };

    // [main] newID hands out object IDs.
    PwGraph(PwConnection& connection, std::function<AudioObjectID()> newID);
    ~PwGraph();
    PwGraph(const PwGraph&) = delete;
    PwGraph& operator=(const PwGraph&) = delete;

    // [main] Starts listening on the connection's registry.
    void attach();
    // [main] Destroys every proxy and forgets the graph (no onChange).
    void clear();

    const std::map<uint32_t, std::unique_ptr<Node>>& nodes() const { return m_nodes; } // [main]
    const Node* node(uint32_t id) const;                                               // [main]
    const Node* nodeByName(const QByteArray& name) const;                              // [main]
    const Node* nodeByOid(AudioObjectID oid) const;                                    // [main]
    const Client* client(uint32_t id) const;                                           // [main]
    const Client* clientByOid(AudioObjectID oid) const;                                // [main]
    const Node* nodeBySerial(uint64_t serial) const;                                   // [main]
    // [main] The device object a node belongs to (its device.id); null when none.
    const Device* deviceOf(const Node& node) const;
    const std::map<uint32_t, std::unique_ptr<Client>>& clients() const {
        return m_clients;
    } // [main]
    // [main] The node's ports of one direction, in port order.
    std::vector<const Port*> ports(uint32_t node, bool output) const;
    // [main] A node property, else the same property of the node's client.
    QByteArray appProp(const Node& node, const char* key) const;
    // [main] node.name of the session's default sink or source; empty when none.
    QByteArray defaultName(bool input) const { return input ? m_defaultSource : m_defaultSink; }
    // [main] The "default" metadata, for moving streams; null when absent.
    pw_metadata* defaultMetadata() const { return m_metadata; }
    // [main] Binds the "default" metadata afresh, which brings its whole
    // state again. PipeWire 0.3.65 withholds changes from listeners while
    // another client's binding of it is new, so a listener can miss one.
    void refreshMetadata();
    // [main] The node's target.object entry in that metadata, when it has one.
    std::optional<MetaValue> target(uint32_t node) const;
    // [main] Its target.node entry (a node's global id), which the session
    // manager writes when it restores a remembered output.
    std::optional<MetaValue> targetNode(uint32_t node) const;

    // [main] Called with Change bits after each event that altered the mirror.
    std::function<void(unsigned)> onChange;

    // [main] PipeWire callbacks.
    void addGlobal(uint32_t id, const char* type, const spa_dict* props);
    void removeGlobal(uint32_t id);
    void nodeInfo(Node& node, const pw_node_info* info);
    void clientInfo(Client& client, const spa_dict* props);
    void deviceInfo(Device& device, const spa_dict* props);
    void metadataProperty(uint32_t subject, const char* key, const char* type, const char* value);

private:
    unsigned classify(const Node& node) const;
    void bindNode(Node& node);
    void bindClient(Client& client);
    void bindDevice(Device& device);
    void bindMetadata(uint32_t id);
    void changed(unsigned what);

    PwConnection& m_connection;
    std::function<AudioObjectID()> m_newID;
    spa_hook m_registryHook{};
    bool m_attached = false;
    std::map<uint32_t, std::unique_ptr<Node>> m_nodes;
    std::map<uint32_t, Port> m_ports;
    std::map<uint32_t, std::unique_ptr<Client>> m_clients;
    std::map<uint32_t, std::unique_ptr<Device>> m_devices;
    pw_metadata* m_metadata = nullptr;
    uint32_t m_metadataId = 0xffffffffu;
    spa_hook m_metadataHook{};
    QByteArray m_defaultSink;
    QByteArray m_defaultSource;
    std::map<uint32_t, MetaValue> m_targets;     // by subject (node global id)
    std::map<uint32_t, MetaValue> m_nodeTargets; // target.node, by subject
};

// [any] Device nodes: Audio/Sink, Audio/Source, Audio/Source/Virtual, Audio/Duplex.
bool isDeviceClass(const QByteArray& mediaClass);
// [any] The node.name inside a default-device JSON value ({"name": "…"}).
QByteArray nameFromJson(const char* json);

} // namespace hal
