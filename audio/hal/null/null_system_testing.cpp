// The null system's initial state and its test interface.
#include "audio/hal/null/null_system.h"

#include <algorithm>

namespace hal {

namespace {

// About 10 s at 48 kHz.
constexpr uint32_t kCaptureFrames = 1u << 19;

// Fills the null system with its starting devices and lets tests change or inspect its state. The
// calls that touch the shared containers and settings do so under m_mutex. Adding or removing a
// device or process also calls notify while the lock is held. One-shot hooks are armed by
// beforeNext and consumed by runBefore. Captures start with captureOutput, which makes a ring for
// a UID, and capturedOutput drains that ring later.
struct InitialDevice {
    const char* uid;
    const char* name;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t transport;
};

// The hardware stand-ins, then the virtual devices with the roles the
// product's driver gives them: apps play into Korbelin_Input and Korbelin_AUX
// and record from Korbelin_B1 and Korbelin_B2; the mixer reads the *_Tap
// devices and writes the *_Feed devices.
constexpr InitialDevice kInitialDevices[] = {
    {"null.output", "Null Output", 0, 2, kAudioDeviceTransportTypeBuiltIn},
    {"null.input", "Null Input", 2, 0, kAudioDeviceTransportTypeBuiltIn},
    {"Korbelin_Input", "Korbelin Input", 0, 2, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_AUX", "Korbelin AUX", 0, 2, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_B1", "Korbelin B1", 2, 0, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_B2", "Korbelin B2", 2, 0, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_Input_Tap", "Korbelin Input (mixer side)", 2, 0, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_AUX_Tap", "Korbelin AUX (mixer side)", 2, 0, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_B1_Feed", "Korbelin B1 (mixer side)", 0, 2, kAudioDeviceTransportTypeVirtual},
    {"Korbelin_B2_Feed", "Korbelin B2 (mixer side)", 0, 2, kAudioDeviceTransportTypeVirtual},
};

} // namespace

// IDs follow the table's row order, counting up from kNullOutputID: row 0 gets 40, row 1 gets 41
// (kNullInputID), and the last of the ten rows gets 49. Moving a row therefore breaks the ID
// constants in the header. Rows are only appended, so m_devices must be empty beforehand.
void NullSystem::addInitialDevices() {
    AudioObjectID id = kNullOutputID;
    for (const InitialDevice& init : kInitialDevices) {
        auto d = std::make_unique<Device>();
        d->id = id++;
        d->uid = QString::fromLatin1(init.uid);
        d->name = QString::fromUtf8(init.name);
        d->inputChannels = init.inputs;
        d->outputChannels = init.outputs;
        d->transportType = init.transport;
        m_devices.push_back(std::move(d));
    }
}

// reset calls this with m_mutex held. m_nextID is left alone, so an ID handed out before a reset
// is not given to a later device or process. Armed hooks are dropped without being run.
void NullSystem::resetLocked() {
    m_devices.clear();
    m_processes.clear();
    m_taps.clear();
    m_outputMoves.clear();
    m_failNext.clear();
    m_failRead.clear();
    m_before.clear();
    m_inputSignals.clear();
    m_captures.clear();
    m_defaultOutput = kNullOutputID;
    m_defaultInput = kNullInputID;
    m_subDevicesDelay = m_tapChannelsDelay = m_rateChangeDelay = 0;
    m_tapChannels = 2;
    m_ioSpeed = 1;
    m_resizesRunning = false;
    m_reshapesRunning = false;
    m_retimesRunning = false;
    m_reshapes = 0;
    m_lastAggregate.reset();
    m_lastTap.reset();
    addInitialDevices();
}

void NullSystem::reset() {
    // Done before m_mutex is taken, so the MIDI port's reset does not run under this system's
    // lock.
    m_midi.reset();
    std::lock_guard lock(m_mutex);
    resetLocked();
}

AudioObjectID NullSystem::addDevice(const DeviceSpec& spec) {
    std::lock_guard lock(m_mutex);
    auto d = std::make_unique<Device>();
    d->id = m_nextID++;
    d->uid = spec.uid;
    d->name = spec.name;
    d->inputChannels = spec.inputChannels;
    d->outputChannels = spec.outputChannels;
    d->transportType = spec.transportType;
    d->hardware = spec.hardware;
    // Both rates start equal, so reads agree with what the I/O runs at until a rate change sets
    // them apart.
    d->rate = d->reportedRate = spec.sampleRate;
    // Copied out first, because d is null after the move.
    const AudioObjectID id = d->id;
    m_devices.push_back(std::move(d));
    notify(kAudioHardwarePropertyDevices);
    return id;
}

bool NullSystem::removeDevice(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const auto& d) { return d->id == device; });
    if (it == m_devices.end()) return false;
    m_devices.erase(it);
    // No other device takes over: the default stays unknown until setDefaultDevice or a reset.
    if (m_defaultOutput == device) m_defaultOutput = kAudioObjectUnknown;
    if (m_defaultInput == device) m_defaultInput = kAudioObjectUnknown;
    notify(kAudioHardwarePropertyDevices);
    return true;
}

AudioObjectID NullSystem::addProcess(const ProcessSpec& spec) {
    std::lock_guard lock(m_mutex);
    const AudioObjectID id = m_nextID++;
    // The empty third member is outputDevice, meaning the process plays to the default output.
    m_processes.push_back({id, spec, {}});
    notify(kAudioHardwarePropertyProcessObjectList);
    return id;
}

bool NullSystem::removeProcess(AudioObjectID process) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_processes.begin(), m_processes.end(),
                                 [&](const Process& p) { return p.id == process; });
    if (it == m_processes.end()) return false;
    m_processes.erase(it);
    notify(kAudioHardwarePropertyProcessObjectList);
    return true;
}

// Fires no listener, and an unknown ID changes nothing.
void NullSystem::setProcessPlaying(AudioObjectID process, bool playing) {
    std::lock_guard lock(m_mutex);
    for (Process& p : m_processes)
        if (p.id == process) p.spec.playing = playing;
}

void NullSystem::setDefaultDevice(bool input, AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    (input ? m_defaultInput : m_defaultOutput) = device;
}

void NullSystem::failNext(Operation operation, OSStatus status) {
    std::lock_guard lock(m_mutex);
    // There is one slot per operation: a second call before the first failure is taken replaces
    // its status and does not queue another.
    m_failNext[operation] = status;
}

void NullSystem::failRead(AudioObjectPropertySelector selector, OSStatus status,
                          AudioObjectID object) {
    std::lock_guard lock(m_mutex);
    m_failRead[{selector, object}] = status;
}

void NullSystem::setSubDevicesDelay(double seconds) {
    std::lock_guard lock(m_mutex);
    m_subDevicesDelay = seconds;
}

void NullSystem::setTapChannelsDelay(double seconds) {
    std::lock_guard lock(m_mutex);
    m_tapChannelsDelay = seconds;
}

void NullSystem::setRateChangeDelay(double seconds) {
    std::lock_guard lock(m_mutex);
    m_rateChangeDelay = seconds;
}

void NullSystem::setTapChannels(uint32_t channels) {
    std::lock_guard lock(m_mutex);
    m_tapChannels = channels;
}

void NullSystem::setIOSpeed(double speed) {
    std::lock_guard lock(m_mutex);
    // Zero and negative speeds are ignored and the earlier value stays: after 0.5, a call with 0
    // still leaves 0.5.
    if (speed > 0) m_ioSpeed = speed;
}

void NullSystem::beforeNext(Call call, std::function<void()> action) {
    std::lock_guard lock(m_mutex);
    m_before[call] = std::move(action);
}

// The caller must not hold m_mutex, and should look up devices only afterwards, since the action
// may add or remove them.
void NullSystem::runBefore(Call call) {
    std::function<void()> action;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_before.find(call); it != m_before.end()) {
            action = std::move(it->second);
            // Erased before the action runs, so it fires once even if it leads to the same call
            // again, and the action may arm a new hook for that call.
            m_before.erase(it);
        }
    }
    // Runs unlocked because the action may call back into this system, and m_mutex is not
    // recursive.
    if (action) action();
}

void NullSystem::setInputSignal(const QString& uid, std::vector<float> interleaved) {
    std::lock_guard lock(m_mutex);
    // Keyed by UID, not by device ID, so a signal may be set before its device is added and
    // outlives its removal.
    m_inputSignals[uid] = std::move(interleaved);
}

// The channel count is fixed here, so the device must already exist: an unknown UID gets a ring of
// 0 channels.
void NullSystem::captureOutput(const QString& uid) {
    std::lock_guard lock(m_mutex);
    uint32_t channels = 0;
    for (const auto& d : m_devices)
        if (d->uid == uid) channels = d->outputChannels;
    // A repeated call swaps in a fresh ring, and samples not yet taken from the old one are lost
    // to capturedOutput. The ring is sized for 524288 frames, about 10.9 s at 48 kHz.
    m_captures[uid] = std::make_shared<CaptureRing>(channels, kCaptureFrames);
}

NullSystem::Captured NullSystem::capturedOutput(const QString& uid) {
    std::shared_ptr<CaptureRing> ring;
    {
        std::lock_guard lock(m_mutex);
        // The shared pointer keeps the ring alive if a reset clears the map meanwhile, so the
        // samples can be taken without holding the lock.
        if (auto it = m_captures.find(uid); it != m_captures.end()) ring = it->second;
    }
    if (!ring) return {};
    // Braced initialisers run left to right, so the dropped count is read after the samples are
    // taken.
    return {ring->channels(), ring->take(), ring->droppedFrames()};
}

int NullSystem::aggregateCount() const {
    std::lock_guard lock(m_mutex);
    // Aggregates live in m_devices beside the plain devices and differ by this flag.
    return int(std::count_if(m_devices.begin(), m_devices.end(),
                             [](const auto& d) { return d->isAggregate; }));
}

int NullSystem::tapCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_taps.size());
}

// With three procedures of which one is started, this gives 3 by default and 1 with startedOnly.
int NullSystem::ioProcCount(bool startedOnly) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& d : m_devices)
        n += int(std::count_if(d->procs.begin(), d->procs.end(),
                               [&](const Proc& p) { return p.started || !startedOnly; }));
    return n;
}

std::optional<AggregateDescription> NullSystem::lastAggregateDescription() const {
    std::lock_guard lock(m_mutex);
    return m_lastAggregate;
}

std::optional<TapDescription> NullSystem::lastTapDescription() const {
    std::lock_guard lock(m_mutex);
    return m_lastTap;
}

std::vector<std::pair<AudioObjectID, QString>> NullSystem::outputMoves() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, which stays valid after the lock is released and later moves are recorded.
    return m_outputMoves;
}

} // namespace hal
