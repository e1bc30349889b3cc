/*
 * Translates calls on the audio system into plain values, turning each failed read into an empty
 * list, nothing, zero or a substitute. objectList and string choose the system call that fits a
 * property selector; allDevices and audioProcesses walk the listed ids and build one record per
 * usable object. No state is kept between calls, so an object can vanish between being listed and
 * being read, which is why each property is checked separately.
 */
#include "audio/ca/catalogue.h"

#include "audio/hal/system.h"

#include <unistd.h>

namespace CA {

namespace {

template <class T> std::optional<T> value(const hal::Result<T>& r) {
    if (!r.ok()) return std::nullopt;
    return r.value;
}

// A lookup can succeed and still find nothing, in which case the id is kAudioObjectUnknown; both
// cases become nothing here.
std::optional<AudioObjectID> knownObject(const hal::Result<AudioObjectID>& r) {
    if (!r.ok() || r.value == kAudioObjectUnknown) return std::nullopt;
    return r.value;
}

// The last non-empty part of a dotted identifier ("com.example.Player" gives
// "Player"), or the identifier itself when it has none.
QString lastComponent(const QString& bundleID) {
    const QStringList parts = bundleID.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? bundleID : parts.last();
}

} // namespace

std::vector<AudioObjectID> objectList(AudioObjectID object, AudioObjectPropertySelector selector) {
    hal::System& sys = hal::system();
    // Starts out as an error, so a selector or object that matches no branch ends in the same
    // empty list as a failed read.
    hal::Result<std::vector<AudioObjectID>> r{kAudioHardwareUnknownPropertyError, {}};
    if (selector == kAudioAggregateDevicePropertyActiveSubDeviceList)
        r = sys.activeSubDevices(object);
    else if (object == kAudioObjectSystemObject && selector == kAudioHardwarePropertyDevices)
        r = sys.devices();
    else if (object == kAudioObjectSystemObject &&
             selector == kAudioHardwarePropertyProcessObjectList)
        r = sys.processObjects();
    return r.ok() ? r.value : std::vector<AudioObjectID>{};
}

std::optional<QString> string(AudioObjectID object, AudioObjectPropertySelector selector) {
    hal::System& sys = hal::system();
    hal::Result<QString> r{kAudioHardwareUnknownPropertyError, {}};
    if (selector == kAudioDevicePropertyDeviceUID)
        r = sys.deviceUID(object);
    else if (selector == kAudioObjectPropertyName)
        r = sys.objectName(object);
    else if (selector == kAudioProcessPropertyBundleID)
        r = sys.processBundleID(object);
    // Only a null string counts as missing; an empty but non-null one is returned, so callers that
    // need text must test for it themselves.
    if (!r.ok() || r.value.isNull()) return std::nullopt;
    return r.value;
}

int channelCount(AudioObjectID device, bool input) {
    const auto r = hal::system().streamConfiguration(device, input);
    if (!r.ok()) return 0;
    int total = 0;
    // Sums the channels of the streams: a device with streams of 2 and 4 channels gives 6.
    for (uint32_t channels : r.value) total += int(channels);
    return total;
}

std::vector<AudioDeviceInfo> allDevices() {
    std::vector<AudioDeviceInfo> out;
    for (AudioObjectID id : objectList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices)) {
        const std::optional<QString> uid = string(id, kAudioDevicePropertyDeviceUID);
        // The UID is the one property a device cannot do without; it also stands in for an
        // unreadable name below.
        if (!uid) continue;
        AudioDeviceInfo info;
        info.id = id;
        info.uid = *uid;
        info.name = string(id, kAudioObjectPropertyName).value_or(*uid);
        info.transportType = value(hal::system().transportType(id)).value_or(0);
        info.inputChannels = channelCount(id, true);
        info.outputChannels = channelCount(id, false);
        // When the hardware cannot be read, bus path and serial stay empty, which device matching
        // treats as unknown.
        if (const auto hardware = value(hal::system().deviceHardware(id))) {
            info.busPath = hardware->busPath;
            info.serial = hardware->serial;
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<AudioObjectID> deviceID(const QString& forUID) {
    return knownObject(hal::system().translateUIDToDevice(forUID));
}

std::vector<AudioProcessInfo> audioProcesses() {
    hal::System& sys = hal::system();
    const int32_t own = int32_t(::getpid());
    std::vector<AudioProcessInfo> out;
    for (AudioObjectID id :
         objectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList)) {
        const auto pid = value(sys.processPID(id));
        // Leaves out this program itself, so it is not offered as one of the applications.
        if (!pid || *pid <= 0 || *pid == own) continue;
        const auto bundleID = string(id, kAudioProcessPropertyBundleID);
        if (!bundleID || bundleID->isEmpty()) continue;
        AudioProcessInfo info;
        info.id = id;
        info.pid = *pid;
        info.bundleID = *bundleID;
        info.isPlaying = value(sys.processIsRunningOutput(id)).value_or(0) != 0;
        const std::optional<QString> appName = sys.applicationName(*pid);
        // Prefers the application's name; a missing or empty one falls back to the end of the
        // bundle identifier.
        info.name = appName && !appName->isEmpty() ? *appName : lastComponent(*bundleID);
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<AudioObjectID> processObject(int32_t pid) {
    return knownObject(hal::system().translatePIDToProcessObject(pid));
}

std::optional<AudioObjectID> defaultDevice(bool input) {
    return knownObject(hal::system().defaultDevice(input));
}

std::optional<QString> processOutputDevice(AudioObjectID process) {
    // An empty UID passes through as a value, because it means the default output is followed;
    // only a failed read gives nothing.
    return value(hal::system().processOutputDevice(process));
}

bool setProcessOutputDevice(AudioObjectID process, const QString& uid) {
    return hal::system().setProcessOutputDevice(process, uid) == kAudioHardwareNoError;
}

} // namespace CA
