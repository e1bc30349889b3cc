// The hardware behind a device node: what knows it again when it returns
// under another node name (another profile, another port).
#include "audio/hal/pipewire/pipewire_system.h"

namespace hal {

namespace {

// The node's own key first (a node made by hand may carry it), else its
// device object's, where ALSA and Bluetooth put them.
QString hardwareKey(const PwGraph::Node& n, const PwGraph::Device* d, const char* key) {
    QByteArray v = n.prop(key);
    if (v.isEmpty() && d) v = d->props.value(key);
    return QString::fromUtf8(v);
}

} // namespace

Result<DeviceHardware> PipeWireSystem::deviceHardware(AudioObjectID device) {
    if (findAggregate(device) || vanishedSub(device)) return ok(DeviceHardware{});
    const PwGraph::Node* n = deviceNode(device);
    if (!n) return failure<DeviceHardware>(kAudioHardwareBadObjectError);
    const PwGraph::Device* d = m_graph.deviceOf(*n);
    return ok(
        DeviceHardware{hardwareKey(*n, d, "device.bus-path"), hardwareKey(*n, d, "device.serial")});
}

} // namespace hal
