// The plan and the source lists, from the model's fields and the platform's
// few facts: the default output, this program's own process and identifier.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "audio/ca/device_match.h"
#include "model/plan_builder.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <unistd.h>

namespace {

// Unset both when there is no default output and when that device gives no UID.
std::optional<QString> defaultOutputUID() {
    const std::optional<AudioObjectID> id = CA::defaultDevice(false);
    if (!id) return std::nullopt;
    return CA::string(*id, kAudioDevicePropertyDeviceUID);
}

// An unknown bus path or serial becomes unset rather than an empty text, so no empty key is
// written to the document for it.
std::optional<QString> known(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

DeviceHardware hardwareOf(const CA::AudioDeviceInfo& d) {
    return {known(d.busPath), known(d.serial)};
}

} // namespace

// The leading :: is needed: inside the class the plain name finds this method and hides the free
// function. The facts are filled by position, so their order has to follow the fields of
// PlanFacts.
RoutingPlan MixerModel::makePlan() const {
    const PlanFacts facts{m_driverTapsReachable,
                          m_sampleRate,
                          m_bufferFrames,
                          defaultOutputUID(),
                          CA::processObject(int32_t(::getpid())),
                          m_environment.bundle.identifier()};
    return ::makePlan({m_strips, m_buses, m_devices, m_audioProcesses}, facts);
}

// Only this program's own process and identifier are filled in; the other facts keep their
// defaults.
std::optional<RoutingPlan::LoopTap> MixerModel::loopTap() const {
    PlanFacts facts;
    facts.ownProcess = CA::processObject(int32_t(::getpid()));
    facts.ownBundleID = m_environment.bundle.identifier();
    return ::loopTap({m_strips, m_buses, m_devices, m_audioProcesses}, facts);
}

std::vector<CA::AudioDeviceInfo> MixerModel::inputDevices() const {
    return ::inputDevices(m_devices);
}

std::vector<CA::AudioDeviceInfo> MixerModel::outputDevices() const {
    return ::outputDevices(m_devices);
}

// Looks through the devices present now, so an unset UID and the UID of a device that has gone
// both give nothing. deviceName() still finds a name for the latter.
std::optional<CA::AudioDeviceInfo> MixerModel::device(const std::optional<QString>& uid) const {
    if (!uid) return std::nullopt;
    for (const CA::AudioDeviceInfo& d : m_devices)
        if (d.uid == *uid) return d;
    return std::nullopt;
}

std::vector<CA::AudioProcessInfo> MixerModel::loopApps() const {
    return ::loopApps(m_audioProcesses, runningApps(m_audioProcesses));
}

// All bundle identifiers are tried before any name, so an app whose name equals the wanted text
// cannot win over a later one whose identifier does. Identifiers must match exactly, names in any
// letter case, and the first match counts.
std::optional<CA::AudioProcessInfo> MixerModel::findApp(const QString& wanted) const {
    const std::vector<CA::AudioProcessInfo> apps = loopApps();
    for (const CA::AudioProcessInfo& app : apps)
        if (app.bundleID == wanted) return app;
    for (const CA::AudioProcessInfo& app : apps)
        if (app.name.compare(wanted, Qt::CaseInsensitive) == 0) return app;
    return std::nullopt;
}

QString MixerModel::loopSourceName(const CA::LoopSource& source) const {
    return ::loopSourceName(source, runningApps(m_audioProcesses));
}

QString MixerModel::deviceName(const std::optional<QString>& uid) const {
    if (!uid) return {};
    // The present name comes first, then the last one remembered, then the bare UID, so a message
    // about a device that has gone can still name it.
    if (const std::optional<CA::AudioDeviceInfo> d = device(uid)) return d->name;
    const auto known = m_deviceNames.find(*uid);
    return known != m_deviceNames.end() ? known->second : *uid;
}

void MixerModel::rememberDeviceNames() {
    // Entries are added or replaced here but not removed, which keeps the names of devices that
    // are no longer present.
    for (const CA::AudioDeviceInfo& d : m_devices) m_deviceNames[d.uid] = d.name;
}

void MixerModel::refreshDevicePresence(bool announce) {
    // A device taken back under its new UID changes the UID, which calls
    // here again; this pass already covers every strip and bus.
    if (m_refreshingPresence) return;
    // The flag goes back to false on every way out of the function.
    const QScopedValueRollback<bool> busy(m_refreshingPresence, true);
    // Per device, in the order the strips and buses show them: who uses it.
    using Users = std::vector<std::pair<QString, QStringList>>;
    // announce silences only these two lists. A device followed to a new UID is reported either
    // way.
    Users gone, back;
    QStringList renamed;
    auto note = [&](const std::optional<QString>& uid, bool wasMissing, bool missing,
                    const QString& user) {
        if (wasMissing == missing || !announce) return;
        // Users of one device share an entry: when "Mikrofon" and "Hardver 2" lose the same UID,
        // the message has one part that begins "Mikrofon, Hardver 2:".
        Users& list = missing ? gone : back;
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == *uid; });
        if (it == list.end()) it = list.insert(list.end(), {*uid, {}});
        it->second << user;
    };
    // The same hardware back under another UID (another profile or port)
    // is taken back, and the person told.
    auto follow = [&](auto* owner, bool input, const QString& user) {
        // A copy of the old UID, still needed after setDeviceUID() has changed the owner's.
        const std::optional<QString> uid = owner->deviceUID();
        std::optional<CA::AudioDeviceInfo> present = device(uid);
        bool took = false;
        // A match by hardware is tried only when the saved UID itself is not present, so an exact
        // UID takes precedence.
        if (uid && !present) {
            const DeviceHardware h = owner->deviceHardware();
            const CA::DeviceIdentity saved{*uid, h.busPath.value_or(QString()),
                                           h.serial.value_or(QString())};
            present = CA::matchDevice(saved, m_devices, input);
            took = present.has_value();
            if (took) {
                renamed << QStringLiteral("%1: %2 eszköz újra elérhető, új azonosítója: %3")
                               .arg(user, deviceName(uid), present->uid);
                owner->setDeviceUID(present->uid);
            }
        }
        // Refreshed whenever the device is present, so the bus path and serial are known by the
        // time its UID changes.
        if (present) owner->setDeviceHardware(hardwareOf(*present));
        const bool missing = owner->deviceUID() && !present;
        // note() compares with the owner's old flag, so it has to run before setDeviceMissing(). A
        // device that was followed is already in renamed and would otherwise be reported twice.
        if (!took) note(uid, owner->deviceMissing(), missing, user);
        owner->setDeviceMissing(missing);
    };
    for (StripModel* strip : std::as_const(m_strips))
        if (strip->kind() == StripModel::Kind::hardware) follow(strip, true, strip->name());
    for (BusModel* bus : std::as_const(m_buses))
        if (bus->index() <= 2) // B1 and B2 feed the driver's devices
            follow(bus, false, BusModel::label(bus->index()));
    // All changes of one pass go into a single message: devices gone, then devices back, then
    // those with a new UID.
    QStringList parts;
    for (const auto& [uid, users] : gone)
        parts << QStringLiteral("%1: %2 eszköz nem elérhető")
                     .arg(users.join(QStringLiteral(", ")), deviceName(uid));
    for (const auto& [uid, users] : back)
        parts << QStringLiteral("%1: %2 eszköz újra elérhető")
                     .arg(users.join(QStringLiteral(", ")), deviceName(uid));
    parts << renamed;
    if (!parts.isEmpty()) setMessage(parts.join(QStringLiteral("; ")));
}
