/*
 * Builds an in-memory copy of the PipeWire graph from registry events and answers lookups on it.
 * attach() puts a listener on the registry; addGlobal() stores each announced object and binds
 * nodes, clients and devices, whose info events then add to the stored properties. Ports are kept
 * from their registry properties alone, while the "default" metadata supplies default device names
 * and stream targets. Handlers update the maps first and then pass Change bits to onChange through
 * changed(). Entries are held by pointer because PipeWire keeps their addresses as listener data,
 * so hooks must be removed before an entry is freed.
 */
#include "audio/hal/pipewire/pw_graph.h"

#include "audio/hal/pipewire/pw_connection.h"

#include <algorithm>
#include <cstring>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/utils/json.h>

namespace hal {

namespace {

// Adds or overwrites keys and never removes one, so properties from the registry survive a later
// info event that lacks them. An item with a null value is skipped and leaves the old value
// standing.
void mergeProps(PwGraph::Props& into, const spa_dict* dict) {
    if (!dict) return;
    const spa_dict_item* item;
    spa_dict_for_each(item, dict) {
        if (item->key && item->value) into.insert(item->key, item->value);
    }
}

// Playback streams only: a capture stream such as "Stream/Input/Audio" doesn't match and is
// classified as plain Ports.
bool isStreamClass(const QByteArray& mediaClass) {
    return mediaClass == "Stream/Output/Audio";
}

// Must have static lifetime, because the hook keeps a pointer to this table and not a copy. The
// lambdas capture nothing, so they convert to C function pointers, and the graph arrives through
// the data argument.
const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                  const spa_dict* props) {
        static_cast<PwGraph*>(data)->addGlobal(id, type, props);
    };
    e.global_remove = [](void* data, uint32_t id) {
        static_cast<PwGraph*>(data)->removeGlobal(id);
    };
    return e;
}();

} // namespace

bool isDeviceClass(const QByteArray& c) {
    return c == "Audio/Sink" || c == "Audio/Source" || c == "Audio/Source/Virtual" ||
           c == "Audio/Duplex";
}

// Walks the top-level keys until "name" is found: {"name":"abc"} gives abc. Null input, text that
// is not an object, a missing key, or a name that is not a string or does not fit the buffer gives
// an empty array, which callers treat as no default.
QByteArray nameFromJson(const char* json) {
    if (!json) return {};
    spa_json it, obj;
    spa_json_init(&it, json, strlen(json));
    if (spa_json_enter_object(&it, &obj) <= 0) return {};
    char key[64];
    while (spa_json_get_string(&obj, key, sizeof key) > 0) {
        char value[1024];
        if (strcmp(key, "name") == 0) {
            if (spa_json_get_string(&obj, value, sizeof value) <= 0) return {};
            return QByteArray(value);
        }
        // Steps over the value of a key that is not wanted. Without this the next round would read
        // that value as a key.
        const char* skip;
        if (spa_json_next(&obj, &skip) <= 0) break;
    }
    return {};
}

PwGraph::PwGraph(PwConnection& connection, std::function<AudioObjectID()> newID)
    : m_connection(connection), m_newID(std::move(newID)) {}

PwGraph::~PwGraph() {
    clear();
}

void PwGraph::attach() {
    // Starting from an empty graph makes a repeated attach() harmless: the old registry hook is
    // unlinked before it is zeroed and added again, and no entry from an earlier registry remains.
    clear();
    if (!m_connection.registry()) return;
    spa_zero(m_registryHook);
    pw_registry_add_listener(m_connection.registry(), &m_registryHook, &kRegistryEvents, this);
    m_attached = true;
}

void PwGraph::clear() {
    // The flag guards the removal, since the hook is linked into a listener list only after a
    // successful attach().
    if (m_attached) spa_hook_remove(&m_registryHook);
    m_attached = false;
    for (auto& [id, n] : m_nodes) {
        // The hook lives inside the entry, so it has to leave the proxy's listener list before the
        // proxy is destroyed and before the maps below free the entry.
        spa_hook_remove(&n->hook);
        pw_proxy_destroy(n->proxy);
    }
    for (auto& [id, c] : m_clients) {
        spa_hook_remove(&c->hook);
        pw_proxy_destroy(c->proxy);
    }
    for (auto& [id, d] : m_devices) {
        spa_hook_remove(&d->hook);
        pw_proxy_destroy(d->proxy);
    }
    if (m_metadata) {
        spa_hook_remove(&m_metadataHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_metadata));
    }
    m_metadata = nullptr;
    m_metadataId = 0xffffffffu;
    m_nodes.clear();
    m_clients.clear();
    m_devices.clear();
    m_ports.clear();
    m_defaultSink.clear();
    m_defaultSource.clear();
    m_targets.clear();
    m_nodeTargets.clear();
}

const PwGraph::Node* PwGraph::node(uint32_t id) const {
    const auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second.get();
}

// Linear search in order of global id, so when two nodes share a name the one with the lowest id
// is returned.
const PwGraph::Node* PwGraph::nodeByName(const QByteArray& name) const {
    for (const auto& [id, n] : m_nodes)
        if (n->name() == name) return n.get();
    return nullptr;
}

const PwGraph::Node* PwGraph::nodeByOid(AudioObjectID oid) const {
    for (const auto& [id, n] : m_nodes)
        if (n->oid == oid) return n.get();
    return nullptr;
}

const PwGraph::Client* PwGraph::client(uint32_t id) const {
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : it->second.get();
}

const PwGraph::Client* PwGraph::clientByOid(AudioObjectID oid) const {
    for (const auto& [id, c] : m_clients)
        if (c->oid == oid) return c.get();
    return nullptr;
}

// A node without object.serial reads as serial 0, so 0 does not identify a particular node.
const PwGraph::Node* PwGraph::nodeBySerial(uint64_t serial) const {
    for (const auto& [id, n] : m_nodes)
        if (n->serial() == serial) return n.get();
    return nullptr;
}

std::optional<PwGraph::MetaValue> PwGraph::targetNode(uint32_t node) const {
    const auto it = m_nodeTargets.find(node);
    if (it == m_nodeTargets.end()) return std::nullopt;
    return it->second;
}

const PwGraph::Device* PwGraph::deviceOf(const Node& n) const {
    const QByteArray id = n.prop("device.id");
    // An absent device.id has to be caught here, because toUInt() would turn it into 0 and look up
    // global id 0.
    if (id.isEmpty()) return nullptr;
    const auto it = m_devices.find(id.toUInt());
    return it == m_devices.end() ? nullptr : it->second.get();
}

std::optional<PwGraph::MetaValue> PwGraph::target(uint32_t node) const {
    const auto it = m_targets.find(node);
    if (it == m_targets.end()) return std::nullopt;
    return it->second;
}

// The pointers refer to entries of m_ports. They stay valid while other ports come and go, but not
// after their own port is removed or the graph is cleared, so they should not be kept across
// events.
std::vector<const PwGraph::Port*> PwGraph::ports(uint32_t node, bool output) const {
    std::vector<const Port*> out;
    for (const auto& [id, p] : m_ports)
        if (p.node == node && p.output == output) out.push_back(&p);
    // The map is ordered by global id, which says nothing about channel order. Ports with global
    // ids 70 and 71 but port ids 1 and 0 come out as 71, 70.
    std::sort(out.begin(), out.end(),
              [](const Port* a, const Port* b) { return a->portId < b->portId; });
    return out;
}

QByteArray PwGraph::appProp(const Node& n, const char* key) const {
    QByteArray v = n.prop(key);
    // An empty property counts as absent, so the client's value is used for it too. When the
    // client is unknown the result stays empty.
    if (v.isEmpty())
        if (const Client* c = client(n.client)) v = c->props.value(key);
    return v;
}

// Maps a media class to the Change bits an event on the node must raise. It reads the stored
// properties, so they must be merged before the call, and the node must still exist.
unsigned PwGraph::classify(const Node& n) const {
    const QByteArray c = n.mediaClass();
    if (isDeviceClass(c)) return Devices | Ports;
    if (isStreamClass(c)) return Processes | Ports;
    return Ports;
}

void PwGraph::changed(unsigned what) {
    // A zero mask means that nothing of interest changed and is dropped here, so handlers can pass
    // on whatever they collected.
    if (what && onChange) onChange(what);
}

void PwGraph::addGlobal(uint32_t id, const char* type, const spa_dict* dict) {
    if (strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        auto n = std::make_unique<Node>();
        n->id = id;
        n->oid = m_newID();
        mergeProps(n->props, dict);
        // 0xffffffff marks a node without a client. Converting the empty string would give 0
        // instead, which could pass for a real id.
        n->client = n->prop("client.id").isEmpty() ? 0xffffffffu : n->prop("client.id").toUInt();
        Node& ref = *n;
        // The entry goes into the map before it is bound. Moving the unique_ptr does not move the
        // Node, so ref and the address given to the listener remain good.
        m_nodes[id] = std::move(n);
        bindNode(ref);
        changed(classify(ref));
    } else if (strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        Props props;
        mergeProps(props, dict);
        Port p;
        p.id = id;
        p.node = props.value("node.id").toUInt();
        p.portId = props.value("port.id").toUInt();
        p.name = props.value("port.name");
        p.channel = props.value("audio.channel");
        p.format = props.value("format.dsp");
        p.alias = props.value("port.alias");
        p.output = props.value("port.direction") == "out";
        p.monitor = props.value("port.monitor") == "true";
        m_ports[id] = p;
        // The node may not be in the map, in which case its class is unknown and only Ports is
        // reported. A port of a sink reports Devices | Ports, that is 1 + 8 = 9.
        const Node* n = node(p.node);
        changed(n ? classify(*n) : unsigned(Ports));
    } else if (strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        auto c = std::make_unique<Client>();
        c->id = id;
        c->oid = m_newID();
        mergeProps(c->props, dict);
        Client& ref = *c;
        m_clients[id] = std::move(c);
        // Nothing is reported yet; the Processes change follows from clientInfo() when the bound
        // client sends its properties.
        bindClient(ref);
    } else if (strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        auto d = std::make_unique<Device>();
        d->id = id;
        mergeProps(d->props, dict);
        Device& ref = *d;
        m_devices[id] = std::move(d);
        bindDevice(ref);
    } else if (strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const char* name = dict ? spa_dict_lookup(dict, PW_KEY_METADATA_NAME) : nullptr;
        // Only metadata named "default" is followed, and the first one bound is kept until it is
        // removed.
        if (name && strcmp(name, "default") == 0 && !m_metadata) bindMetadata(id);
    }
}

void PwGraph::removeGlobal(uint32_t id) {
    if (auto it = m_nodes.find(id); it != m_nodes.end()) {
        // The class comes from the node's properties, so it is worked out before the erase and
        // reported after it, when lookups no longer find the node.
        const unsigned what = classify(*it->second);
        spa_hook_remove(&it->second->hook);
        pw_proxy_destroy(it->second->proxy);
        m_nodes.erase(it);
        changed(what);
    } else if (auto p = m_ports.find(id); p != m_ports.end()) {
        const Node* n = node(p->second.node);
        m_ports.erase(p);
        changed(n ? classify(*n) : unsigned(Ports));
    } else if (auto c = m_clients.find(id); c != m_clients.end()) {
        spa_hook_remove(&c->second->hook);
        pw_proxy_destroy(c->second->proxy);
        m_clients.erase(c);
        changed(Processes);
    } else if (auto d = m_devices.find(id); d != m_devices.end()) {
        spa_hook_remove(&d->second->hook);
        pw_proxy_destroy(d->second->proxy);
        m_devices.erase(d);
    } else if (id == m_metadataId && m_metadata) {
        spa_hook_remove(&m_metadataHook);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_metadata));
        m_metadata = nullptr;
        m_metadataId = 0xffffffffu;
        // The defaults and targets came from this metadata object alone, so they go with it.
        m_defaultSink.clear();
        m_defaultSource.clear();
        m_targets.clear();
        m_nodeTargets.clear();
        changed(Defaults);
    }
}

void PwGraph::bindNode(Node& n) {
    static const pw_node_events events = [] {
        pw_node_events e{};
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = [](void* data, const pw_node_info* info) {
            auto* node = static_cast<Node*>(data);
            node->graph->nodeInfo(*node, info);
        };
        return e;
    }();
    // The event callback receives only the Node, so the back pointer must be set before the
    // listener is added.
    n.graph = this;
    n.proxy = static_cast<pw_proxy*>(pw_registry_bind(m_connection.registry(), n.id,
                                                      PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (n.proxy) pw_proxy_add_object_listener(n.proxy, &n.hook, &events, &n);
}

void PwGraph::bindClient(Client& c) {
    static const pw_client_events events = [] {
        pw_client_events e{};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.info = [](void* data, const pw_client_info* info) {
            auto* client = static_cast<Client*>(data);
            // An info event can arrive for other reasons; the mask tells whether the properties
            // are part of this update.
            if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)
                client->graph->clientInfo(*client, info->props);
        };
        return e;
    }();
    c.graph = this;
    c.proxy = static_cast<pw_proxy*>(pw_registry_bind(
        m_connection.registry(), c.id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
    if (c.proxy) pw_proxy_add_object_listener(c.proxy, &c.hook, &events, &c);
}

void PwGraph::bindDevice(Device& d) {
    static const pw_device_events events = [] {
        pw_device_events e{};
        e.version = PW_VERSION_DEVICE_EVENTS;
        e.info = [](void* data, const pw_device_info* info) {
            auto* device = static_cast<Device*>(data);
            if (info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS)
                device->graph->deviceInfo(*device, info->props);
        };
        return e;
    }();
    d.graph = this;
    d.proxy = static_cast<pw_proxy*>(pw_registry_bind(
        m_connection.registry(), d.id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, 0));
    if (d.proxy) pw_proxy_add_object_listener(d.proxy, &d.hook, &events, &d);
}

void PwGraph::bindMetadata(uint32_t id) {
    static const pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = [](void* data, uint32_t subject, const char* key, const char* type,
                        const char* value) {
            static_cast<PwGraph*>(data)->metadataProperty(subject, key, type, value);
            return 0;
        };
        return e;
    }();
    m_metadata = static_cast<pw_metadata*>(pw_registry_bind(
        m_connection.registry(), id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
    if (!m_metadata) return;
    // The id is kept so that removeGlobal() can recognise the object and refreshMetadata() can
    // bind it again.
    m_metadataId = id;
    spa_zero(m_metadataHook);
    pw_metadata_add_listener(m_metadata, &m_metadataHook, &events, this);
}

void PwGraph::refreshMetadata() {
    if (!m_metadata) return;
    spa_hook_remove(&m_metadataHook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_metadata));
    m_metadata = nullptr;
    // The new binding sends only entries that still exist, so old ones are dropped first or a
    // deleted target would linger. Until the entries arrive, target() and targetNode() return
    // nothing. The default names stay, so receiving the same names again raises no Defaults
    // change.
    m_targets.clear();
    m_nodeTargets.clear();
    bindMetadata(m_metadataId);
}

void PwGraph::nodeInfo(Node& n, const pw_node_info* info) {
    unsigned what = 0;
    n.hasInfo = true;
    n.infoInputs = info->n_input_ports;
    n.infoOutputs = info->n_output_ports;
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        mergeProps(n.props, info->props);
        what |= classify(n);
    }
    // State is compared as well as masked, so a repeated state is not reported. Only playback
    // streams report a change of state; for other nodes it is just stored.
    if ((info->change_mask & PW_NODE_CHANGE_MASK_STATE) && n.state != int(info->state)) {
        n.state = int(info->state);
        if (isStreamClass(n.mediaClass())) what |= Processes;
    }
    changed(what);
}

void PwGraph::clientInfo(Client& c, const spa_dict* props) {
    mergeProps(c.props, props);
    changed(Processes);
}

void PwGraph::deviceInfo(Device& d, const spa_dict* props) {
    mergeProps(d.props, props);
    // Its nodes' hardware keys may have changed.
    changed(Devices);
}

void PwGraph::metadataProperty(uint32_t subject, const char* key, const char* type,
                               const char* value) {
    // Entries on a subject other than the core belong to a single node: subject 57 with key
    // "target.object" sets m_targets[57], and a null value erases it.
    if (subject != PW_ID_CORE) {
        // A null key clears every entry of the subject.
        for (auto [name, entries] :
             {std::pair{"target.object", &m_targets}, std::pair{"target.node", &m_nodeTargets}}) {
            if (key && strcmp(key, name) != 0) continue;
            if (value)
                (*entries)[subject] = {type ? QByteArray(type) : QByteArray(), QByteArray(value)};
            else
                entries->erase(subject);
            // Where a stream plays decides whether a tap takes it, and is
            // what the mixer shows for its application.
            changed(Ports | Processes);
        }
        return;
    }
    QByteArray* target = nullptr;
    // A null key on the core subject clears all of its entries, so both defaults go at once.
    if (!key) {
        m_defaultSink.clear();
        m_defaultSource.clear();
        changed(Defaults);
        return;
    }
    if (strcmp(key, "default.audio.sink") == 0)
        target = &m_defaultSink;
    else if (strcmp(key, "default.audio.source") == 0)
        target = &m_defaultSource;
    if (!target) return;
    // A null value, sent when the key is deleted, yields an empty name and so clears the default.
    // An unchanged name ends here without a report.
    const QByteArray name = nameFromJson(value);
    if (name == *target) return;
    *target = name;
    changed(Defaults);
}

} // namespace hal
