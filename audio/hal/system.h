// The seam between the program and an audio system. Everything above it (the
// catalogue, the engine controller, the self tests) reaches devices only
// through hal::System, which speaks in the hardware layer's terms: object IDs,
// UIDs, stream configurations, aggregate devices, process taps and I/O
// procedures, with signed 32-bit statuses for every failure.
//
// Threads: every operation is called on the Qt main thread ([main]) unless
// marked otherwise. Property listeners are called on the main thread, always
// later than the change that caused them (never from inside the call that made
// the change). I/O procedures are called on the backend's own real-time
// thread between deviceStart and deviceStop.
#pragma once

#include "audio/hal/core_audio_types.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hal {

// A status and, when the status is 0, a value.
template <class T> struct Result {
    OSStatus status = kAudioHardwareNoError;
    T value{};
    bool ok() const { return status == kAudioHardwareNoError; }
};

template <class T> Result<T> failure(OSStatus status) {
    return Result<T>{status, T{}};
}

template <class T> Result<T> ok(T value) {
    return Result<T>{kAudioHardwareNoError, std::move(value)};
}

// What every backend accepts as an aggregate's nominal rate and buffer size.
inline bool acceptableNominalRate(double hz) {
    return hz >= 8000 && hz <= 384000;
}
inline bool acceptableBufferFrames(uint32_t frames) {
    return frames >= 16 && frames <= kMaxBufferFrames;
}

// What a process tap captures.
struct TapDescription {
    // true: every process's output except `processes` (the global tap);
    // false: the stereo mix-down of `processes` only.
    bool exclusive = true;
    std::vector<AudioObjectID> processes;
    // Applications named by identifier, followed while their processes come
    // and go; only given when supportsTapBundleIDs().
    QStringList bundleIDs;
    bool processRestoreEnabled = false;
    QString uuid; // names the tap inside an aggregate description
    QString name;
    bool isPrivate = false;
    int muteBehavior = 0; // 0 = tapped audio still plays, 1 = muted while tapped
};

// One entry of an aggregate's sub-device or tap list.
struct SubEntry {
    QString uid;
    bool driftCompensation = false;
    bool operator==(const SubEntry&) const = default;
};

// An aggregate device description, read from the dictionary the caller passes
// (keys kAudioAggregateDevice*Key). Sub-devices and taps whose UID does not
// exist are left out of the aggregate.
struct AggregateDescription {
    QString name;
    QString uid;
    bool isPrivate = false;
    bool isStacked = false;
    std::vector<SubEntry> subDevices;
    QString mainSubDevice;
    std::vector<SubEntry> taps;
    bool tapAutoStart = false;

    static AggregateDescription fromMap(const QVariantMap& map);
};

// The hardware behind a device, to know it again under another UID; empty
// fields where unknown.
struct DeviceHardware {
    QString busPath; // the port it is plugged into
    QString serial;
};

using PropertyListener = std::function<void(uint32_t count, const AudioObjectPropertyAddress*)>;
using ListenerToken = uint64_t;

class MidiPort;

class System {
public:
    virtual ~System() = default;

    // [any] "null" or "pipewire".
    virtual QString backendName() const = 0;
    // [main] Whether the thread that runs the I/O procedures has real-time
    // scheduling; nothing when the backend cannot tell or has no such thread.
    virtual std::optional<bool> realtimeIOThread() { return std::nullopt; }
    // [main] Korbelin's MIDI input and output; null where the backend has none.
    virtual MidiPort* midiPort() { return nullptr; }

    // Object lists, in the system's order. The device list includes the
    // aggregates this process created.
    virtual Result<std::vector<AudioObjectID>> devices() = 0;
    virtual Result<std::vector<AudioObjectID>> processObjects() = 0;
    // The sub-devices that have joined an aggregate, in its channel order.
    virtual Result<std::vector<AudioObjectID>> activeSubDevices(AudioObjectID aggregate) = 0;

    // Translations: status 0 with kAudioObjectUnknown when nothing matches.
    virtual Result<AudioObjectID> translateUIDToDevice(const QString& uid) = 0;
    virtual Result<AudioObjectID> translatePIDToProcessObject(int32_t pid) = 0;
    virtual Result<AudioObjectID> defaultDevice(bool input) = 0;

    // Device properties. A stream configuration is the channel count of each
    // stream of the scope, in buffer order.
    virtual Result<QString> deviceUID(AudioObjectID device) = 0;
    virtual Result<QString> objectName(AudioObjectID object) = 0;
    virtual Result<uint32_t> transportType(AudioObjectID device) = 0;
    virtual Result<std::vector<uint32_t>> streamConfiguration(AudioObjectID device, bool input) = 0;
    virtual Result<DeviceHardware> deviceHardware(AudioObjectID device) = 0;
    virtual Result<double> nominalSampleRate(AudioObjectID device) = 0;
    virtual OSStatus setNominalSampleRate(AudioObjectID device, double hz) = 0;
    virtual Result<uint32_t> bufferFrameSize(AudioObjectID device) = 0;
    virtual OSStatus setBufferFrameSize(AudioObjectID device, uint32_t frames) = 0;
    // Whether an aggregate's buffer size may change while its procedures run
    // and be taken by them from the next cycle on, with no gap.
    virtual bool resizesRunningBuffers() const { return false; }
    // Whether reshapeAggregate can change a running aggregate's devices.
    virtual bool reshapesRunningAggregates() const { return false; }
    // Whether a running aggregate may be asked for another rate with its
    // procedures running: the graph switches under them or goes on at its own.
    virtual bool retimesRunningAggregates() const { return false; }

    // Process properties and the desktop's name for a running application.
    virtual Result<int32_t> processPID(AudioObjectID process) = 0;
    virtual Result<QString> processBundleID(AudioObjectID process) = 0;
    virtual Result<uint32_t> processIsRunningOutput(AudioObjectID process) = 0;
    virtual std::optional<QString> applicationName(int32_t pid) = 0;
    // Where the process's playback streams play: the UID of the output they
    // were sent to, empty when they follow the default output.
    virtual Result<QString> processOutputDevice(AudioObjectID process) = 0;
    // Sends every playback stream of the process to the output device with
    // that UID, or back to the default output when it is empty; the session
    // remembers the choice for the application's next streams.
    virtual OSStatus setProcessOutputDevice(AudioObjectID process, const QString& uid) = 0;

    // Process taps; the channel count is the tap format's channels per frame.
    virtual bool supportsTapBundleIDs() const = 0;
    virtual Result<AudioObjectID> createProcessTap(const TapDescription& description) = 0;
    virtual Result<uint32_t> tapChannelCount(AudioObjectID tap) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;

    // Aggregate devices.
    virtual Result<AudioObjectID> createAggregateDevice(const QVariantMap& description) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID aggregate) = 0;
    // Gives an aggregate the sub-devices and tap of a new description (its
    // UID and clock as they are) while its procedures run on. atSwitch runs
    // once, on the I/O thread or while no cycle runs, between the last cycle
    // with the old channels and the first with the new; it must not allocate
    // or block, and false from it (the caller no longer wants the change)
    // keeps the old channels. On an error nothing changed.
    virtual OSStatus reshapeAggregate(AudioObjectID aggregate, const QVariantMap& description,
                                      const std::function<bool()>& atSwitch) {
        (void)aggregate, (void)description, (void)atSwitch;
        return kAudioHardwareUnsupportedOperationError;
    }

    // I/O procedures. Once deviceStop returns, the procedure is not running
    // and will not be called again until the next deviceStart.
    virtual Result<AudioDeviceIOProcID> createIOProcID(AudioObjectID device, AudioDeviceIOProc proc,
                                                       void* clientData) = 0;
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) = 0;

    // Change notifications for one property of one object (on the system
    // object: kAudioHardwarePropertyDevices, kAudioHardwarePropertyProcessObjectList).
    virtual Result<ListenerToken> addPropertyListener(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      PropertyListener listener) = 0;
    virtual OSStatus removePropertyListener(ListenerToken token) = 0;
};

// [main] The process's audio system, chosen on first use: KORBELIN_AUDIO=null
// or pipewire forces a backend; otherwise PipeWire when its server answers,
// else the null backend. Lives until the process ends.
System& system();
// [main] True when the null system runs only because no PipeWire server
// answered at start: its devices are stand-ins, nobody's choice.
bool isStandIn();
// [any] Whether a PipeWire server answers now; false where PipeWire support
// is not built in. Cheap: one connect on its socket.
bool realSystemAnswers();

} // namespace hal
