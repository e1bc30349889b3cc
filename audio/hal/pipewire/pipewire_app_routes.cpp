// Where applications play: their playback streams are sent to an output the
// way the desktop's volume controls do it, through the "default" metadata,
// so that the session manager moves them and remembers the choice for the
// application's next streams.
#include "audio/hal/pipewire/pipewire_system.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

namespace hal {

const PwGraph::Node* PipeWireSystem::targetNode(const QByteArray& value) const {
    if (value.isEmpty() || value == "-1") return nullptr;
    if (const PwGraph::Node* n = m_graph.nodeByName(value)) return n;
    bool number = false;
    const qulonglong n = value.toULongLong(&number);
    if (!number) return nullptr;
    if (const PwGraph::Node* bySerial = m_graph.nodeBySerial(n)) return bySerial;
    return n <= UINT32_MAX ? m_graph.node(uint32_t(n)) : nullptr;
}

const PwGraph::Node* PipeWireSystem::movedTo(const PwGraph::Node& stream) const {
    // target.object wins over target.node, as in the session manager.
    if (const std::optional<PwGraph::MetaValue> object = m_graph.target(stream.id);
        object && !object->value.isEmpty())
        return targetNode(object->value);
    if (const std::optional<PwGraph::MetaValue> node = m_graph.targetNode(stream.id)) {
        bool number = false;
        const uint32_t id = node->value.toUInt(&number);
        return number ? m_graph.node(id) : nullptr;
    }
    return nullptr;
}

Result<QString> PipeWireSystem::processOutputDevice(AudioObjectID process) {
    const PwGraph::Client* c = processClient(process);
    if (!c) return failure<QString>(kAudioHardwareBadObjectError);
    for (const PwGraph::Node* stream : outputStreams(c->id))
        if (const PwGraph::Node* sink = movedTo(*stream); sink && !isMuteSink(*sink))
            return ok(QString::fromUtf8(sink->name()));
    return ok(QString());
}

OSStatus PipeWireSystem::setProcessOutputDevice(AudioObjectID process, const QString& uid) {
    const PwGraph::Client* c = processClient(process);
    if (!c) return kAudioHardwareBadObjectError;
    pw_metadata* md = m_graph.defaultMetadata();
    if (!md) return kAudioHardwareNotRunningError;
    const PwGraph::Node* sink = nullptr;
    if (!uid.isEmpty()) {
        sink = m_graph.nodeByName(uid.toUtf8());
        if (!sink || (sink->mediaClass() != "Audio/Sink" && sink->mediaClass() != "Audio/Duplex"))
            return kAudioHardwareBadDeviceError;
    }
    const QByteArray id = sink ? QByteArray::number(sink->id) : QByteArray();
    for (const PwGraph::Node* stream : outputStreams(c->id)) {
        if (!sink) {
            pw_metadata_set_property(md, stream->id, "target.object", nullptr, nullptr);
            pw_metadata_set_property(md, stream->id, "target.node", nullptr, nullptr);
            continue;
        }
        // By name for the move; the session manager remembers only a target
        // it can look up by id, so target.node follows and is what it saves.
        pw_metadata_set_property(md, stream->id, "target.object", nullptr,
                                 sink->name().constData());
        pw_metadata_set_property(md, stream->id, "target.node", "Spa:Id", id.constData());
    }
    // The entries reach the server before the caller asks where it plays.
    const int ticket = m_connection.beginSync();
    waitForGraph(1000, [&] { return m_connection.synced(ticket); });
    return kAudioHardwareNoError;
}

} // namespace hal
