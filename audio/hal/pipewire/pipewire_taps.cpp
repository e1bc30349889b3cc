// The PipeWire system's process taps: the tapped streams' output ports are
// linked into the engine node's tap ports, folded to stereo by channel
// position; or, when the originals are muted, the streams are moved to a
// private sink whose monitor is linked instead, and moved back when the tap
// goes.
#include "audio/hal/pipewire/pipewire_system.h"

#include "audio/hal/pipewire/moved_streams.h"
#include "audio/hal/pipewire/pw_engine_node.h"

#include <algorithm>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <set>

namespace hal {

namespace {

constexpr uint32_t kTapChannels = 2;
constexpr int kRoundTripWaitMs = 1000;
const QByteArray kMuteSinkPrefix = "korbelin.loopback.";

enum class Fold { Left, Right, Centre, Drop };

// Where a stream channel goes in the stereo tap: by its position; centre
// and mono reach both sides (at -3 dB, in the engine node), LFE is left out.
// Positions without a side (AUX0 …) alternate by index.
Fold foldOf(const QByteArray& position, size_t index) {
    static const char* const left[] = {"FL",  "SL",  "RL",  "FLC", "RLC",  "FLW", "FLH",
                                       "TFL", "TRL", "TSL", "BLC", "TFLC", "LLFE"};
    static const char* const right[] = {"FR",  "SR",  "RR",  "FRC", "RRC",  "FRW", "FRH",
                                        "TFR", "TRR", "TSR", "BRC", "TFRC", "RLFE"};
    static const char* const centre[] = {"MONO", "FC", "RC", "TC", "TFC", "TRC", "FCH", "BC"};
    const auto in = [&](const auto& names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&](const char* n) { return position == n; });
    };
    if (position == "LFE" || position == "LFE2") return Fold::Drop;
    if (in(left)) return Fold::Left;
    if (in(right)) return Fold::Right;
    if (in(centre)) return Fold::Centre;
    return index % 2 == 0 ? Fold::Left : Fold::Right;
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

bool PipeWireSystem::isMuteSink(const PwGraph::Node& n) {
    return n.name().startsWith(kMuteSinkPrefix);
}

Result<AudioObjectID> PipeWireSystem::createProcessTap(const TapDescription& description) {
    auto t = std::make_unique<Tap>();
    t->id = newID();
    t->description = description;
    const AudioObjectID id = t->id;
    m_taps.push_back(std::move(t));
    // Muting moves streams and must know where the user had sent each one:
    // the metadata's current state, not what a listener may have missed.
    if (description.muteBehavior == 1) {
        m_graph.refreshMetadata();
        const int ticket = m_connection.beginSync();
        waitForGraph(kRoundTripWaitMs, [&] { return m_connection.synced(ticket); });
    }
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
    // Gone from the server, too, when this returns.
    const int ticket = m_connection.beginSync();
    waitForGraph(kRoundTripWaitMs, [&] { return m_connection.synced(ticket); });
    return kAudioHardwareNoError;
}

void PipeWireSystem::followTap(Aggregate& a, Tap& tap, const std::vector<QByteArray>& names,
                               uint32_t firstPort, std::vector<PwLinkSet::Want>& wanted) {
    const uint32_t self = a.node->nodeId();
    // By name: a reshaped node's ports need not follow its channel order.
    if (names.size() < firstPort + kTapChannels) return;
    uint32_t targets[] = {SPA_ID_INVALID, SPA_ID_INVALID, SPA_ID_INVALID};
    for (const PwGraph::Port* p : m_graph.ports(self, false)) {
        if (p->name == names[firstPort]) targets[0] = p->id;
        if (p->name == names[firstPort + 1]) targets[1] = p->id;
        if (p->name == PwEngineNode::kCentrePortName) targets[2] = p->id;
    }
    if (targets[0] == SPA_ID_INVALID || targets[1] == SPA_ID_INVALID) return;
    const auto linkFrom = [&](const PwGraph::Node& source, bool monitors) {
        size_t index = 0;
        for (const PwGraph::Port* p : m_graph.ports(source.id, true)) {
            if (p->monitor != monitors) continue;
            const Fold fold = foldOf(p->channel, index++);
            if (fold == Fold::Drop) continue;
            const uint32_t to = targets[fold == Fold::Left ? 0 : fold == Fold::Right ? 1 : 2];
            if (to != SPA_ID_INVALID) wanted.push_back({source.id, p->id, self, to});
        }
    };

    const bool mute = tap.description.muteBehavior == 1;
    if (!mute) {
        for (const auto& [id, n] : m_graph.nodes())
            if (tapTakes(tap, *n)) linkFrom(*n, false);
        return;
    }
    if (!tap.sink && m_connection.core())
        tap.sink = std::make_unique<MuteSink>(m_connection.core(),
                                              kMuteSinkPrefix + QByteArray::number(tap.id));
    if (!tap.sink) return;
    // The session manager can only move a stream to a sink it knows; by
    // name, so that the move is not remembered for the application.
    std::set<uint64_t> taken;
    for (const auto& [id, n] : m_graph.nodes()) {
        if (!tapTakes(tap, *n)) continue;
        const uint64_t serial = n->serial();
        taken.insert(serial);
        if (tap.moved.count(serial) || !m_graph.defaultMetadata()) continue;
        // What the user had chosen. A sink of ours is another tap's, which
        // hands its record over (a tap replaced in place), or is left from
        // an earlier tap whose program ended without putting it back.
        std::optional<PwGraph::MetaValue> previous = m_graph.target(id);
        if (previous && previous->value.startsWith(kMuteSinkPrefix)) {
            const QByteArray held = previous->value;
            previous.reset();
            for (auto& other : m_taps) {
                const auto it = other->moved.find(serial);
                if (other.get() == &tap || !other->sink || other->sink->name != held ||
                    it == other->moved.end())
                    continue;
                previous = it->second;
                other->moved.erase(it);
                break;
            }
        }
        tap.moved.emplace(serial, std::move(previous));
        pw_metadata_set_property(m_graph.defaultMetadata(), id, "target.object", nullptr,
                                 tap.sink->name.constData());
    }
    // Streams that went are forgotten; any still there go back.
    for (auto it = tap.moved.begin(); it != tap.moved.end();) {
        if (taken.count(it->first)) {
            ++it;
            continue;
        }
        restoreTarget(it->first, it->second, tap.sink->name);
        it = tap.moved.erase(it);
    }
    journalMoves();
    if (const PwGraph::Node* sink = m_graph.nodeByName(tap.sink->name)) linkFrom(*sink, true);
}

void PipeWireSystem::restoreTarget(uint64_t serial,
                                   const std::optional<PwGraph::MetaValue>& previous,
                                   const QByteArray& ours) {
    pw_metadata* md = m_graph.defaultMetadata();
    const PwGraph::Node* n = m_graph.nodeBySerial(serial);
    if (!md || !n) return;
    // Someone moved the stream meanwhile: that choice stands. (The entry may
    // still show the earlier value while the server's echo of ours is on
    // its way.)
    const std::optional<PwGraph::MetaValue> now = m_graph.target(n->id);
    if (now && now->value != ours && now != previous) return;
    if (previous)
        pw_metadata_set_property(md, n->id, "target.object",
                                 previous->type.isEmpty() ? nullptr : previous->type.constData(),
                                 previous->value.constData());
    else
        pw_metadata_set_property(md, n->id, "target.object", nullptr, nullptr);
}

void PipeWireSystem::releaseTap(Tap& tap) {
    if (tap.sink)
        for (const auto& [serial, previous] : tap.moved)
            restoreTarget(serial, previous, tap.sink->name);
    tap.moved.clear();
    tap.sink.reset();
    journalMoves();
}

void PipeWireSystem::journalMoves() {
    MovedStreams::Moves all;
    for (const auto& t : m_taps) all.insert(t->moved.begin(), t->moved.end());
    if (all == m_journaled) return;
    if (!MovedStreams::write(all))
        qWarning("Korbelin: cannot note the moved streams in %s", qPrintable(MovedStreams::path()));
    m_journaled = std::move(all);
}

void PipeWireSystem::restoreJournaledMoves() {
    const MovedStreams::Moves moves = MovedStreams::read();
    pw_metadata* md = m_graph.defaultMetadata();
    if (moves.empty() || !md) return;
    m_graph.refreshMetadata();
    const int ticket = m_connection.beginSync();
    waitForGraph(kRoundTripWaitMs, [&] { return m_connection.synced(ticket); });
    for (const auto& [serial, previous] : moves) {
        const PwGraph::Node* n = m_graph.nodeBySerial(serial);
        if (!n) continue;
        // Only a stream still sent to a private sink that is gone with the
        // program that made it; a live one belongs to a running mixer.
        const std::optional<PwGraph::MetaValue> now = m_graph.target(n->id);
        if (!now || !now->value.startsWith(kMuteSinkPrefix) || m_graph.nodeByName(now->value))
            continue;
        qInfo("Korbelin: putting back a stream the last run had moved");
        restoreTarget(serial, previous, now->value);
    }
    if (!MovedStreams::write({}))
        qWarning("Korbelin: cannot remove %s", qPrintable(MovedStreams::path()));
}

} // namespace hal
