/*
 * Picks the process's audio backend and turns aggregate description dictionaries into plain
 * structs. The first call of system() builds the backend in a function-local static, and g_standIn
 * is set on that same path, which is why isStandIn() calls system() before reading it. The choice
 * is not made again if a PipeWire server appears later; realSystemAnswers() only probes for one.
 */
#include "audio/hal/system.h"

#include "audio/hal/backend_choice.h"
#include "audio/hal/null/null_system.h"
#ifdef KORBELIN_HAVE_PIPEWIRE
#include "audio/hal/pipewire/pipewire_system.h"
#endif

#include <QDebug>
#include <QVariantList>
#include <memory>

namespace hal {

namespace {

// An entry that lacks a key is kept in its place, with an empty UID or without drift compensation,
// because an invalid QVariant converts to an empty string and to 0.
std::vector<SubEntry> entries(const QVariant& list, const char* uidKey, const char* driftKey) {
    std::vector<SubEntry> out;
    for (const QVariant& item : list.toList()) {
        const QVariantMap map = item.toMap();
        out.push_back({map.value(QLatin1String(uidKey)).toString(),
                       map.value(QLatin1String(driftKey)).toInt() != 0});
    }
    return out;
}

bool g_standIn = false;

std::unique_ptr<System> makeSystem() {
    const BackendChoice choice = backendChoice(qgetenv("KORBELIN_AUDIO"));
    g_standIn = choice == BackendChoice::Automatic;
#ifdef KORBELIN_HAVE_PIPEWIRE
    // Forced, PipeWire is used even while its server is away (it connects
    // when the server comes); automatic, only when the server answers now.
    if (choice == BackendChoice::PipeWire ||
        (choice == BackendChoice::Automatic && pipewireServerAnswers())) {
        g_standIn = false;
        return std::make_unique<PipeWireSystem>();
    }
#else
    if (choice == BackendChoice::PipeWire)
        qWarning("Korbelin: the PipeWire audio backend is not available; using the null backend");
#endif
    return std::make_unique<NullSystem>();
}

} // namespace

bool isStandIn() {
    system();
    return g_standIn;
}

bool realSystemAnswers() {
#ifdef KORBELIN_HAVE_PIPEWIRE
    return pipewireServerAnswers();
#else
    return false;
#endif
}

BackendChoice backendChoice(const QByteArray& variable) {
    // Case and surrounding spaces do not matter, so " PipeWire " forces PipeWire; an unset, empty
    // or unknown value ends as Automatic.
    const QByteArray v = variable.trimmed().toLower();
    if (v == "null") return BackendChoice::Null;
    if (v == "pipewire") return BackendChoice::PipeWire;
    return BackendChoice::Automatic;
}

AggregateDescription AggregateDescription::fromMap(const QVariantMap& map) {
    const auto text = [&](const char* key) { return map.value(QLatin1String(key)).toString(); };
    // Flags are read as integers: a missing key is false, any non-zero number true.
    const auto flag = [&](const char* key) { return map.value(QLatin1String(key)).toInt() != 0; };
    AggregateDescription d;
    d.name = text(kAudioAggregateDeviceNameKey);
    d.uid = text(kAudioAggregateDeviceUIDKey);
    d.isPrivate = flag(kAudioAggregateDeviceIsPrivateKey);
    d.isStacked = flag(kAudioAggregateDeviceIsStackedKey);
    d.subDevices = entries(map.value(QLatin1String(kAudioAggregateDeviceSubDeviceListKey)),
                           kAudioSubDeviceUIDKey, kAudioSubDeviceDriftCompensationKey);
    d.mainSubDevice = text(kAudioAggregateDeviceMainSubDeviceKey);
    d.taps = entries(map.value(QLatin1String(kAudioAggregateDeviceTapListKey)), kAudioSubTapUIDKey,
                     kAudioSubTapDriftCompensationKey);
    d.tapAutoStart = flag(kAudioAggregateDeviceTapAutoStartKey);
    return d;
}

System& system() {
    static const std::unique_ptr<System> instance = makeSystem();
    return *instance;
}

} // namespace hal
