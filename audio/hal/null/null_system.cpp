/*
 * Simulates an audio system in memory, so that devices, processes, taps and aggregates can be used
 * without hardware. Calls take m_mutex, find the record by its object ID, and answer from it
 * unless a failure was injected for that read or operation. Changes that real systems make late
 * are stored at once together with a time point, and readers compare that point with the clock.
 * Starting, stopping or reconfiguring a device goes through restartIO, which replaces its
 * NullIOThread with one built from the current records. Changes to the object lists are announced
 * by notify, which queues the listeners to the main thread.
 */
#include "audio/hal/null/null_system.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace hal {

// Listener calls are posted to m_mainContext and run in the thread it lives in, so it is moved to
// the application's thread when the system is first built on another one. Without an application
// object it stays in the constructing thread.
NullSystem::NullSystem() : m_mainContext(std::make_unique<QObject>()) {
    if (auto* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        m_mainContext->moveToThread(app->thread());
    std::lock_guard lock(m_mutex);
    resetLocked();
}

// Clearing here ends the I/O threads before any member is destroyed, so no cycle runs against a
// half-destroyed system.
NullSystem::~NullSystem() {
    std::lock_guard lock(m_mutex);
    m_devices.clear(); // joins any running I/O thread
}

// Null when the active system is a different backend, so callers must check the result.
NullSystem* NullSystem::current() {
    return dynamic_cast<NullSystem*>(&system());
}

// Turns a delay into the moment a change becomes visible. A negative delay means never: the latest
// possible time point keeps each "now >= point" test false. Zero gives the present moment, which
// the next read has already reached, and 0.25 makes the change visible a quarter of a second from
// now.
NullSystem::Clock::time_point NullSystem::after(double seconds) {
    if (seconds < 0) return Clock::time_point::max();
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The caller holds m_mutex. Devices are held by unique_ptr, so the pointer stays valid while
// others are added, until this device itself is erased.
NullSystem::Device* NullSystem::findDevice(AudioObjectID id) {
    for (auto& d : m_devices)
        if (d->id == id) return d.get();
    return nullptr;
}

const NullSystem::Device* NullSystem::findDevice(AudioObjectID id) const {
    return const_cast<NullSystem*>(this)->findDevice(id);
}

// Points into m_taps itself, so use the result before taps are added or removed.
const NullSystem::Tap* NullSystem::tapByUUID(const QString& uuid) const {
    for (const Tap& t : m_taps)
        if (t.description.uuid == uuid) return &t;
    return nullptr;
}

const NullSystem::Process* NullSystem::findProcess(AudioObjectID id) const {
    for (const Process& p : m_processes)
        if (p.id == id) return &p;
    return nullptr;
}

// An entry for the exact object wins over one stored under kAudioObjectUnknown, which acts as a
// wildcard. A wildcard failure for a selector therefore hits every object, except one whose own
// entry says kAudioHardwareNoError. Entries are not used up by reading, unlike those of
// takeFailure.
OSStatus NullSystem::injectedRead(AudioObjectPropertySelector selector,
                                  AudioObjectID object) const {
    for (AudioObjectID key : {object, kAudioObjectUnknown})
        if (auto it = m_failRead.find({selector, key}); it != m_failRead.end()) return it->second;
    return kAudioHardwareNoError;
}

// Fires once: the entry is erased as it is reported, so a retry of the same operation succeeds.
// When nothing is stored, status is left untouched.
bool NullSystem::takeFailure(Operation operation, OSStatus& status) {
    auto it = m_failNext.find(operation);
    if (it == m_failNext.end()) return false;
    status = it->second;
    m_failNext.erase(it);
    return true;
}

// A plain device counts as its own only member, which lets callers treat both kinds alike. An
// aggregate has no members until membersAt, and then lists them in stored order, leaving out IDs
// whose device is gone. The pointers hold only as long as the caller keeps m_mutex.
std::vector<const NullSystem::Device*> NullSystem::visibleMembers(const Device& d) const {
    if (!d.isAggregate) return {&d};
    std::vector<const Device*> out;
    if (Clock::now() < d.membersAt) return out;
    for (AudioObjectID id : d.members)
        if (const Device* m = findDevice(id)) out.push_back(m);
    return out;
}

// Gives one channel count per stream; a member without channels in this direction adds no entry.
// With a mono microphone, a stereo output and a stereo tap, the input side is {1, 2} and the
// output side {2}. restartIO lays out its buffers in the same order, tap last, and the two must
// stay in step.
std::vector<uint32_t> NullSystem::streamsLocked(const Device& d, bool input) const {
    std::vector<uint32_t> streams;
    for (const Device* m : visibleMembers(d)) {
        const uint32_t n = input ? m->inputChannels : m->outputChannels;
        if (n > 0) streams.push_back(n);
    }
    if (input && d.tap != 0 && d.tapChannels > 0 && Clock::now() >= d.tapAt)
        streams.push_back(d.tapChannels);
    return streams;
}

Result<std::vector<AudioObjectID>> NullSystem::devices() {
    std::lock_guard lock(m_mutex);
    // The success status is zero, so the branch is taken only for an injected failure.
    if (OSStatus st = injectedRead(kAudioHardwarePropertyDevices, kAudioObjectSystemObject))
        return failure<std::vector<AudioObjectID>>(st);
    std::vector<AudioObjectID> ids;
    for (const auto& d : m_devices) ids.push_back(d->id);
    return ok(ids);
}

Result<std::vector<AudioObjectID>> NullSystem::processObjects() {
    std::lock_guard lock(m_mutex);
    if (OSStatus st =
            injectedRead(kAudioHardwarePropertyProcessObjectList, kAudioObjectSystemObject))
        return failure<std::vector<AudioObjectID>>(st);
    std::vector<AudioObjectID> ids;
    for (const Process& p : m_processes) ids.push_back(p.id);
    return ok(ids);
}

Result<std::vector<AudioObjectID>> NullSystem::activeSubDevices(AudioObjectID aggregate) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(aggregate);
    // The object is checked before the injected status, so a bad ID reports as such even while
    // failures are set. Before membersAt the call succeeds with an empty list.
    if (!d || !d->isAggregate)
        return failure<std::vector<AudioObjectID>>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioAggregateDevicePropertyActiveSubDeviceList, aggregate))
        return failure<std::vector<AudioObjectID>>(st);
    std::vector<AudioObjectID> ids;
    for (const Device* m : visibleMembers(*d)) ids.push_back(m->id);
    return ok(ids);
}

Result<AudioObjectID> NullSystem::translateUIDToDevice(const QString& uid) {
    std::lock_guard lock(m_mutex);
    if (OSStatus st =
            injectedRead(kAudioHardwarePropertyTranslateUIDToDevice, kAudioObjectSystemObject))
        return failure<AudioObjectID>(st);
    for (const auto& d : m_devices)
        if (d->uid == uid) return ok(d->id);
    // No match is a success carrying the unknown ID, not an error status.
    return ok(kAudioObjectUnknown);
}

Result<AudioObjectID> NullSystem::translatePIDToProcessObject(int32_t pid) {
    std::lock_guard lock(m_mutex);
    if (OSStatus st = injectedRead(kAudioHardwarePropertyTranslatePIDToProcessObject,
                                   kAudioObjectSystemObject))
        return failure<AudioObjectID>(st);
    for (const Process& p : m_processes)
        if (p.spec.pid == pid) return ok(p.id);
    return ok(kAudioObjectUnknown);
}

Result<AudioObjectID> NullSystem::defaultDevice(bool input) {
    std::lock_guard lock(m_mutex);
    // Each direction has its own selector, so a failure can be injected for one default and not
    // the other.
    const auto selector = input ? kAudioHardwarePropertyDefaultInputDevice
                                : kAudioHardwarePropertyDefaultOutputDevice;
    if (OSStatus st = injectedRead(selector, kAudioObjectSystemObject))
        return failure<AudioObjectID>(st);
    return ok(input ? m_defaultInput : m_defaultOutput);
}

Result<QString> NullSystem::deviceUID(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<QString>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioDevicePropertyDeviceUID, device))
        return failure<QString>(st);
    return ok(d->uid);
}

Result<QString> NullSystem::objectName(AudioObjectID object) {
    std::lock_guard lock(m_mutex);
    // Checked before the object is looked up, so here an injected status also covers IDs that do
    // not exist.
    if (OSStatus st = injectedRead(kAudioObjectPropertyName, object)) return failure<QString>(st);
    if (const Device* d = findDevice(object)) return ok(d->name);
    for (const Tap& t : m_taps)
        if (t.id == object) return ok(t.description.name);
    // Processes have no separate name here; the bundle ID stands in for it.
    if (const Process* p = findProcess(object)) return ok(p->spec.bundleID);
    return failure<QString>(kAudioHardwareBadObjectError);
}

Result<uint32_t> NullSystem::transportType(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<uint32_t>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioDevicePropertyTransportType, device))
        return failure<uint32_t>(st);
    return ok(d->transportType);
}

Result<DeviceHardware> NullSystem::deviceHardware(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<DeviceHardware>(kAudioHardwareBadObjectError);
    return ok(d->hardware);
}

Result<std::vector<uint32_t>> NullSystem::streamConfiguration(AudioObjectID device, bool input) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<std::vector<uint32_t>>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioDevicePropertyStreamConfiguration, device))
        return failure<std::vector<uint32_t>>(st);
    return ok(streamsLocked(*d, input));
}

Result<double> NullSystem::nominalSampleRate(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<double>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioDevicePropertyNominalSampleRate, device))
        return failure<double>(st);
    // Until rateAt is reached the rate from before the change is reported, though the new one is
    // already stored.
    return ok(Clock::now() >= d->rateAt ? d->rate : d->reportedRate);
}

OSStatus NullSystem::setNominalSampleRate(AudioObjectID device, double hz) {
    // Runs before this call takes m_mutex, so other threads can still use the system while it
    // lasts.
    runBefore(Call::SetNominalRate);
    std::lock_guard lock(m_mutex);
    Device* d = findDevice(device);
    if (!d) return kAudioHardwareBadObjectError;
    if (!acceptableNominalRate(hz)) return kAudioHardwareIllegalOperationError;
    // Keeps what a reader sees at this moment, and must come before rate is overwritten. Going
    // from 48000 to 44100 with a delay of one second, reads give 48000 for that second and 44100
    // after it. A further change to 96000 within the second keeps 48000 as the reported rate and
    // starts the wait anew.
    d->reportedRate = Clock::now() >= d->rateAt ? d->rate : d->reportedRate;
    d->rate = hz;
    d->rateAt = after(m_rateChangeDelay);
    // The thread is rebuilt with the new rate at once; the delay affects only what
    // nominalSampleRate reports.
    if (d->io) restartIO(*d);
    return kAudioHardwareNoError;
}

Result<uint32_t> NullSystem::bufferFrameSize(AudioObjectID device) {
    std::lock_guard lock(m_mutex);
    const Device* d = findDevice(device);
    if (!d) return failure<uint32_t>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioDevicePropertyBufferFrameSize, device))
        return failure<uint32_t>(st);
    return ok(d->bufferFrames);
}

OSStatus NullSystem::setBufferFrameSize(AudioObjectID device, uint32_t frames) {
    runBefore(Call::SetBufferFrames);
    std::lock_guard lock(m_mutex);
    Device* d = findDevice(device);
    if (!d) return kAudioHardwareBadObjectError;
    if (!acceptableBufferFrames(frames)) return kAudioHardwareIllegalOperationError;
    d->bufferFrames = frames;
    // The I/O thread allocates its buffers when it is constructed, so a new size needs a new
    // thread. An idle device picks the size up at its next start.
    if (d->io) restartIO(*d);
    return kAudioHardwareNoError;
}

Result<int32_t> NullSystem::processPID(AudioObjectID process) {
    std::lock_guard lock(m_mutex);
    const Process* p = findProcess(process);
    if (!p) return failure<int32_t>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioProcessPropertyPID, process)) return failure<int32_t>(st);
    return ok(p->spec.pid);
}

Result<QString> NullSystem::processBundleID(AudioObjectID process) {
    std::lock_guard lock(m_mutex);
    const Process* p = findProcess(process);
    if (!p) return failure<QString>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioProcessPropertyBundleID, process))
        return failure<QString>(st);
    return ok(p->spec.bundleID);
}

Result<uint32_t> NullSystem::processIsRunningOutput(AudioObjectID process) {
    std::lock_guard lock(m_mutex);
    const Process* p = findProcess(process);
    if (!p) return failure<uint32_t>(kAudioHardwareBadObjectError);
    if (OSStatus st = injectedRead(kAudioProcessPropertyIsRunningOutput, process))
        return failure<uint32_t>(st);
    return ok(uint32_t(p->spec.playing ? 1 : 0));
}

std::optional<QString> NullSystem::applicationName(int32_t pid) {
    std::lock_guard lock(m_mutex);
    // An entry with the right process ID but no name is passed over, so a later one with the same
    // ID can still answer.
    for (const Process& p : m_processes)
        if (p.spec.pid == pid && p.spec.applicationName) return p.spec.applicationName;
    return std::nullopt;
}

Result<QString> NullSystem::processOutputDevice(AudioObjectID process) {
    std::lock_guard lock(m_mutex);
    const Process* p = findProcess(process);
    if (!p) return failure<QString>(kAudioHardwareBadObjectError);
    return ok(p->outputDevice);
}

OSStatus NullSystem::setProcessOutputDevice(AudioObjectID process, const QString& uid) {
    std::lock_guard lock(m_mutex);
    const auto p = std::find_if(m_processes.begin(), m_processes.end(),
                                [&](const Process& e) { return e.id == process; });
    if (p == m_processes.end()) return kAudioHardwareBadObjectError;
    // An empty UID is accepted without a device and stored as it is. Otherwise the device must
    // exist and have output channels, so an input-only device is refused and the process keeps its
    // previous setting.
    const bool known =
        uid.isEmpty() || std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& d) {
            return d->uid == uid && d->outputChannels > 0;
        });
    if (!known) return kAudioHardwareBadDeviceError;
    p->outputDevice = uid;
    // Records each accepted move in order, even one to the device the process already had.
    m_outputMoves.emplace_back(process, uid);
    // As on PipeWire, where the move is a metadata change the graph reports.
    notify(kAudioHardwarePropertyProcessObjectList);
    return kAudioHardwareNoError;
}

Result<AudioObjectID> NullSystem::createProcessTap(const TapDescription& description) {
    runBefore(Call::CreateProcessTap);
    std::lock_guard lock(m_mutex);
    OSStatus st = kAudioHardwareNoError;
    // Checked before an ID is taken or a tap stored, so a failed call leaves nothing behind.
    if (takeFailure(Operation::CreateProcessTap, st)) return failure<AudioObjectID>(st);
    const AudioObjectID id = m_nextID++;
    // The channel count is fixed at creation; later changes to m_tapChannels reach only new taps.
    m_taps.push_back({id, description, m_tapChannels});
    m_lastTap = description;
    return ok(id);
}

Result<uint32_t> NullSystem::tapChannelCount(AudioObjectID tap) {
    std::lock_guard lock(m_mutex);
    if (OSStatus st = injectedRead(kAudioTapPropertyFormat, tap)) return failure<uint32_t>(st);
    for (const Tap& t : m_taps)
        if (t.id == tap) return ok(t.channels);
    return failure<uint32_t>(kAudioHardwareBadObjectError);
}

// Aggregates hold their own copy of the tap's ID and channel count, so removing the tap here does
// not change their stream list.
OSStatus NullSystem::destroyProcessTap(AudioObjectID tap) {
    runBefore(Call::DestroyProcessTap);
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_taps.begin(), m_taps.end(), [&](const Tap& t) { return t.id == tap; });
    if (it == m_taps.end()) return kAudioHardwareBadObjectError;
    m_taps.erase(it);
    return kAudioHardwareNoError;
}

Result<AudioObjectID> NullSystem::createAggregateDevice(const QVariantMap& description) {
    runBefore(Call::CreateAggregate);
    std::lock_guard lock(m_mutex);
    OSStatus st = kAudioHardwareNoError;
    if (takeFailure(Operation::CreateAggregate, st)) return failure<AudioObjectID>(st);
    const AggregateDescription desc = AggregateDescription::fromMap(description);
    // A UID is needed and must be unique, because translateUIDToDevice and the lookup of
    // sub-devices find devices by it alone.
    if (desc.uid.isEmpty()) return failure<AudioObjectID>(kAudio_ParamError);
    for (const auto& d : m_devices)
        if (d->uid == desc.uid) return failure<AudioObjectID>(kAudioHardwareIllegalOperationError);

    auto agg = std::make_unique<Device>();
    agg->id = m_nextID++;
    agg->uid = desc.uid;
    agg->name = desc.name;
    agg->transportType = kAudioDeviceTransportTypeAggregate;
    agg->isAggregate = true;
    const Device* clock = nullptr;
    // Members follow the order of the description. UIDs that match no device are ignored, a device
    // named twice is added once, and aggregates cannot be members of aggregates.
    for (const SubEntry& sub : desc.subDevices) {
        for (const auto& d : m_devices) {
            if (d->isAggregate || d->uid != sub.uid) continue;
            if (std::find(agg->members.begin(), agg->members.end(), d->id) != agg->members.end())
                continue;
            agg->members.push_back(d->id);
            // The first member found provides the clock until the main sub-device turns up. With
            // members A and B and B as main, A is chosen first and then replaced; with A as main,
            // B does not displace it. If the main one is not found, the first member stays.
            if (!clock || d->uid == desc.mainSubDevice) clock = d.get();
        }
    }
    // Both rates are set alike, so no rate change is pending on a new device. Without a member the
    // rate is 48000.
    agg->rate = agg->reportedRate = clock ? clock->rate : 48000.0;
    // The first entry that names an existing tap is used and unknown ones are skipped; an
    // aggregate carries at most one tap.
    for (const SubEntry& entry : desc.taps) {
        if (const Tap* t = tapByUUID(entry.uid)) {
            agg->tap = t->id;
            agg->tapChannels = t->channels;
            break;
        }
    }
    // The ID is returned at once, but members and tap become visible only after their own delays,
    // so callers have to wait for the streams to appear.
    agg->membersAt = after(m_subDevicesDelay);
    agg->tapAt = after(m_tapChannelsDelay);
    // Read before the move below, which leaves agg empty.
    const AudioObjectID id = agg->id;
    m_devices.push_back(std::move(agg));
    m_lastAggregate = desc;
    notify(kAudioHardwarePropertyDevices);
    return ok(id);
}

OSStatus NullSystem::destroyAggregateDevice(AudioObjectID aggregate) {
    runBefore(Call::DestroyAggregate);
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) {
        return d->id == aggregate && d->isAggregate;
    });
    if (it == m_devices.end()) return kAudioHardwareBadDeviceError;
    // Destroying the device also drops its registered procedures. The join happens with m_mutex
    // held, so an I/O procedure that waits for m_mutex would never let it finish.
    m_devices.erase(it); // joins its I/O thread
    notify(kAudioHardwarePropertyDevices);
    return kAudioHardwareNoError;
}

// The stand-in hardware restarts its thread on the new layout; atSwitch runs
// between the old thread's last cycle and the new one's first.
OSStatus NullSystem::reshapeAggregate(AudioObjectID aggregate, const QVariantMap& description,
                                      const std::function<bool()>& atSwitch) {
    std::lock_guard lock(m_mutex);
    Device* agg = findDevice(aggregate);
    if (!m_reshapesRunning || !agg || !agg->isAggregate) return kAudioHardwareBadDeviceError;
    const AggregateDescription desc = AggregateDescription::fromMap(description);
    // The UID is the aggregate's identity and cannot change in a reshape.
    if (desc.uid != agg->uid) return kAudioHardwareIllegalOperationError;
    // Collected in a local list, so the checks below can still refuse without having touched the
    // running device.
    std::vector<AudioObjectID> members;
    for (const SubEntry& sub : desc.subDevices)
        for (const auto& d : m_devices)
            if (!d->isAggregate && d->uid == sub.uid &&
                std::find(members.begin(), members.end(), d->id) == members.end())
                members.push_back(d->id);
    // Only the first tap entry counts, and one that names no existing tap is an error, whereas
    // createAggregateDevice skips it.
    const Tap* tap = desc.taps.empty() ? nullptr : tapByUUID(desc.taps.front().uid);
    if (!desc.taps.empty() && !tap) return kAudioHardwareIllegalOperationError;
    // Joins the old thread, so no procedure is running while atSwitch does its work. m_mutex stays
    // held throughout, and calls from other threads wait until the switch is over.
    agg->io.reset();
    // An empty atSwitch counts as consent. If it returns false, nothing has been changed yet, and
    // the restart brings back the old members and tap.
    if (atSwitch && !atSwitch()) {
        restartIO(*agg);
        return kAudioHardwareUnspecifiedError;
    }
    agg->members = std::move(members);
    // Set to the present before restartIO, which would otherwise find the members or the tap not
    // yet visible and leave their streams out. The creation delays do not apply to a reshape.
    agg->membersAt = Clock::now();
    agg->tap = tap ? tap->id : 0;
    agg->tapChannels = tap ? tap->channels : 0;
    agg->tapAt = agg->membersAt;
    restartIO(*agg);
    m_lastAggregate = desc;
    ++m_reshapes;
    return kAudioHardwareNoError;
}

Result<AudioDeviceIOProcID> NullSystem::createIOProcID(AudioObjectID device, AudioDeviceIOProc proc,
                                                       void* clientData) {
    runBefore(Call::CreateIOProc);
    std::lock_guard lock(m_mutex);
    Device* d = findDevice(device);
    if (!d) return failure<AudioDeviceIOProcID>(kAudioHardwareBadDeviceError);
    if (!proc) return failure<AudioDeviceIOProcID>(kAudio_ParamError);
    OSStatus st = kAudioHardwareNoError;
    if (takeFailure(Operation::CreateIOProc, st)) return failure<AudioDeviceIOProcID>(st);
    const AudioDeviceIOProcID id = m_nextID++;
    // Registered but not started: the running thread is left alone until deviceStart. The returned
    // ID, not the function pointer, identifies the registration, so one procedure can be
    // registered several times with different client data.
    d->procs.push_back({id, proc, clientData, false});
    return ok(id);
}

OSStatus NullSystem::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    runBefore(Call::DeviceStart);
    return changeProc(device, proc, ProcChange::Start);
}

OSStatus NullSystem::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    return changeProc(device, proc, ProcChange::Stop);
}

// Works on a started procedure too; it is then taken out of the running thread as well.
OSStatus NullSystem::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    return changeProc(device, proc, ProcChange::Remove);
}

// Start, stop and removal share one path, so that the I/O thread is rebuilt by a single rule. Only
// a start can meet an injected failure, which is used up even if the procedure ID then proves
// unknown.
OSStatus NullSystem::changeProc(AudioObjectID device, AudioDeviceIOProcID proc, ProcChange change) {
    std::lock_guard lock(m_mutex);
    Device* d = findDevice(device);
    if (!d) return kAudioHardwareBadDeviceError;
    OSStatus st = kAudioHardwareNoError;
    if (change == ProcChange::Start && takeFailure(Operation::DeviceStart, st)) return st;
    const auto p =
        std::find_if(d->procs.begin(), d->procs.end(), [&](const Proc& p) { return p.id == proc; });
    if (p == d->procs.end()) return kAudioHardwareIllegalOperationError;
    // Read before the erase, after which p is no longer valid.
    const bool wasStarted = p->started;
    const bool starts = change == ProcChange::Start;
    if (change == ProcChange::Remove)
        d->procs.erase(p);
    else
        p->started = starts;
    // Rebuilds only when the set of started procedures changes. Starting a started one, or
    // stopping or removing a stopped one, compares equal and leaves the other procedures running
    // without a break.
    if (wasStarted != starts) restartIO(*d);
    return kAudioHardwareNoError;
}

// The caller holds m_mutex. The old thread is joined before a new one is made, so two threads
// never call the device's procedures at once.
void NullSystem::restartIO(Device& d) {
    d.io.reset();
    std::vector<NullIOProc> procs;
    for (const Proc& p : d.procs)
        if (p.started) procs.push_back({p.proc, p.clientData});
    // Leaves io null, which the setters read as "idle, nothing to restart".
    if (procs.empty()) return;

    NullIOLayout layout;
    layout.sampleRate = d.rate;
    layout.bufferFrames = d.bufferFrames;
    layout.speed = m_ioSpeed;
    for (const Device* m : visibleMembers(d)) {
        if (m->inputChannels > 0) {
            NullStream s{m->inputChannels, {}, nullptr};
            // Signals are keyed by the member's UID, so a device delivers the same signal whether
            // it is opened itself or through an aggregate. Without an entry the stream is silent.
            if (auto it = m_inputSignals.find(m->uid); it != m_inputSignals.end())
                s.signal = it->second;
            layout.inputs.push_back(std::move(s));
        }
        if (m->outputChannels > 0) {
            NullStream s{m->outputChannels, {}, nullptr};
            // A ring takes interleaved frames of its own channel count, so one with a different
            // count is not attached; its samples would fall into the wrong channels.
            if (auto it = m_captures.find(m->uid);
                it != m_captures.end() && it->second->channels() == m->outputChannels)
                s.capture = it->second;
            layout.outputs.push_back(std::move(s));
        }
    }
    // The tap is the last input stream, as in streamsLocked, and carries silence. Its time is
    // checked once, as the layout is built.
    if (d.isAggregate && d.tap != 0 && d.tapChannels > 0 && Clock::now() >= d.tapAt)
        layout.inputs.push_back({d.tapChannels, {}, nullptr});
    d.io = std::make_unique<NullIOThread>(d.id, std::move(layout), std::move(procs));
}

Result<ListenerToken> NullSystem::addPropertyListener(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      PropertyListener listener) {
    std::lock_guard lock(m_mutex);
    // Refused here because notify's queued call would later invoke an empty function.
    if (!listener) return failure<ListenerToken>(kAudio_ParamError);
    const ListenerToken token = m_nextToken++;
    m_listeners.emplace(token, Listener{object, address, std::move(listener)});
    return ok(token);
}

OSStatus NullSystem::removePropertyListener(ListenerToken token) {
    std::lock_guard lock(m_mutex);
    // A notification already queued for this token finds no entry when it runs and does nothing.
    return m_listeners.erase(token) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

// The caller holds m_mutex, which protects the walk over the listeners.
void NullSystem::notify(AudioObjectPropertySelector selector) {
    // Queued to the main thread and looked up again there, so a listener
    // removed in the meantime is not called.
    for (const auto& [token, l] : m_listeners) {
        // Only listeners on the system object are served, and only the selector is compared; scope
        // and element play no part.
        if (l.object != kAudioObjectSystemObject || l.address.mSelector != selector) continue;
        // m_mainContext is the receiver, so calls still queued are dropped when it is destroyed.
        // Token and address are captured by value, as the listener's entry may be gone by then.
        QMetaObject::invokeMethod(
            m_mainContext.get(),
            [this, t = token, address = l.address] {
                PropertyListener fn;
                {
                    std::lock_guard lock(m_mutex);
                    const auto it = m_listeners.find(t);
                    if (it == m_listeners.end()) return;
                    // Copied so that the lock is released before the call, and the listener can
                    // use this system or remove itself. A removal from another thread after this
                    // point does not stop the call under way.
                    fn = it->second.listener;
                }
                fn(1, &address);
            },
            Qt::QueuedConnection);
    }
}

} // namespace hal
