// The in-process audio system: no server, deterministic, always available.
// It starts with "Null Output" (2 out, the default output), "Null Input"
// (2 in, the default input) and the eight Korbelin_* virtual devices, with the
// same object IDs in every process. Process taps give silent channels;
// aggregates and plain devices run their I/O procedures on a paced thread.
//
// The test interface below lets tests of every layer add and remove devices
// and processes, feed input signals, capture outputs, make operations fail and
// make an aggregate's parts appear late. All of it may be called from any
// thread; listeners are still called on the main thread.
#pragma once

#include "audio/hal/null/null_midi_port.h"

#include "audio/hal/null/null_io_thread.h"
#include "audio/hal/system.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace hal {

class NullSystem final : public System {
public:
    // Object IDs of the initial devices.
    static constexpr AudioObjectID kNullOutputID = 40;
    static constexpr AudioObjectID kNullInputID = 41;
    static constexpr AudioObjectID kFirstVirtualDeviceID = 42; // then the next seven

    // [main]
    NullSystem();
    ~NullSystem() override;

    // [main] The process's system when it is the null backend, else null.
    static NullSystem* current();

    QString backendName() const override { return QStringLiteral("null"); }
    MidiPort* midiPort() override { return &m_midi; }
    // Testing: its controllers and what they send.
    NullMidiPort& midi() { return m_midi; }
    Result<std::vector<AudioObjectID>> devices() override;
    Result<std::vector<AudioObjectID>> processObjects() override;
    Result<std::vector<AudioObjectID>> activeSubDevices(AudioObjectID aggregate) override;
    Result<AudioObjectID> translateUIDToDevice(const QString& uid) override;
    Result<AudioObjectID> translatePIDToProcessObject(int32_t pid) override;
    Result<AudioObjectID> defaultDevice(bool input) override;
    Result<QString> deviceUID(AudioObjectID device) override;
    Result<QString> objectName(AudioObjectID object) override;
    Result<uint32_t> transportType(AudioObjectID device) override;
    Result<std::vector<uint32_t>> streamConfiguration(AudioObjectID device, bool input) override;
    Result<DeviceHardware> deviceHardware(AudioObjectID device) override;
    Result<double> nominalSampleRate(AudioObjectID device) override;
    OSStatus setNominalSampleRate(AudioObjectID device, double hz) override;
    Result<uint32_t> bufferFrameSize(AudioObjectID device) override;
    OSStatus setBufferFrameSize(AudioObjectID device, uint32_t frames) override;
    bool resizesRunningBuffers() const override { return m_resizesRunning; }
    bool reshapesRunningAggregates() const override { return m_reshapesRunning; }
    bool retimesRunningAggregates() const override { return m_retimesRunning; }
    Result<int32_t> processPID(AudioObjectID process) override;
    Result<QString> processBundleID(AudioObjectID process) override;
    Result<uint32_t> processIsRunningOutput(AudioObjectID process) override;
    std::optional<QString> applicationName(int32_t pid) override;
    Result<QString> processOutputDevice(AudioObjectID process) override;
    OSStatus setProcessOutputDevice(AudioObjectID process, const QString& uid) override;
    bool supportsTapBundleIDs() const override { return true; }
    Result<AudioObjectID> createProcessTap(const TapDescription& description) override;
    Result<uint32_t> tapChannelCount(AudioObjectID tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    Result<AudioObjectID> createAggregateDevice(const QVariantMap& description) override;
    OSStatus destroyAggregateDevice(AudioObjectID aggregate) override;
    OSStatus reshapeAggregate(AudioObjectID aggregate, const QVariantMap& description,
                              const std::function<bool()>& atSwitch) override;
    Result<AudioDeviceIOProcID> createIOProcID(AudioObjectID device, AudioDeviceIOProc proc,
                                               void* clientData) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) override;
    Result<ListenerToken> addPropertyListener(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address,
                                              PropertyListener listener) override;
    OSStatus removePropertyListener(ListenerToken token) override;

    // ---- Test interface, [any] ----

    struct DeviceSpec {
        QString uid;
        QString name;
        uint32_t inputChannels = 0;
        uint32_t outputChannels = 0;
        uint32_t transportType = kAudioDeviceTransportTypeVirtual;
        double sampleRate = 48000;
        DeviceHardware hardware{};
    };
    struct ProcessSpec {
        int32_t pid = 0;
        QString bundleID;
        std::optional<QString> applicationName; // the desktop's name for the pid
        bool playing = false;
    };
    enum class Operation { CreateProcessTap, CreateAggregate, CreateIOProc, DeviceStart };
    struct Captured {
        uint32_t channels = 0;
        std::vector<float> samples; // interleaved
        uint64_t droppedFrames = 0;
    };

    // Back to the initial devices and defaults: no processes, taps or
    // aggregates (running I/O is stopped), no injected failures, delays,
    // signals or captures. Listeners stay. Fires no listener.
    void reset();

    // Each fires the device-list or process-list listeners.
    AudioObjectID addDevice(const DeviceSpec& spec);
    bool removeDevice(AudioObjectID device);
    AudioObjectID addProcess(const ProcessSpec& spec);
    bool removeProcess(AudioObjectID process);
    void setProcessPlaying(AudioObjectID process, bool playing);
    // kAudioObjectUnknown leaves the system without that default.
    void setDefaultDevice(bool input, AudioObjectID device);

    // The next call of the operation fails with the status, once.
    void failNext(Operation operation, OSStatus status);
    // Reading the property of the object (of every object when
    // kAudioObjectUnknown) fails with the status until reset.
    void failRead(AudioObjectPropertySelector selector, OSStatus status,
                  AudioObjectID object = kAudioObjectUnknown);
    // For aggregates created from now on: their sub-devices, or their tap's
    // channels, join only after the delay; a negative delay means never.
    void setSubDevicesDelay(double seconds);
    void setTapChannelsDelay(double seconds);
    // A new nominal rate reads back only after the delay; negative = never.
    void setRateChangeDelay(double seconds);
    // Channels of the taps created from now on (2 at first).
    void setTapChannels(uint32_t channels);
    // I/O started from now on runs at speed × real time (1 at first): a
    // device whose clock is off, or a machine too busy to keep up.
    void setIOSpeed(double speed);
    // Whether the controller may change a running aggregate's buffer size
    // as the PipeWire backend lets it (false at first: it rebuilds).
    void setResizesRunningBuffers(bool on) { m_resizesRunning = on; }
    // Whether the controller may change a running aggregate's devices as
    // the PipeWire backend lets it (false at first: it rebuilds).
    void setReshapesRunningAggregates(bool on) { m_reshapesRunning = on; }
    // Whether the controller may ask a running aggregate for another rate
    // as the PipeWire backend lets it (false at first: it rebuilds).
    void setRetimesRunningAggregates(bool on) { m_retimesRunning = on; }
    // Aggregates given new devices in place so far.
    int reshapeCount() const { return m_reshapes; }

    // Operations in which a backend may wait for its server with the event
    // loop turning. The next call of `call` first runs `action` on the
    // calling thread, once, the way an event arriving during that wait would.
    enum class Call {
        CreateProcessTap,
        DestroyProcessTap,
        CreateAggregate,
        DestroyAggregate,
        SetNominalRate,
        SetBufferFrames,
        CreateIOProc,
        DeviceStart,
    };
    void beforeNext(Call call, std::function<void()> action);

    // Interleaved frames for the device's input channels, looped from the
    // start of every I/O run that includes the device.
    void setInputSignal(const QString& uid, std::vector<float> interleaved);
    // From the next I/O run on, keeps what the device's output channels
    // receive (up to about 10 s at 48 kHz).
    void captureOutput(const QString& uid);
    // Takes what was captured so far.
    Captured capturedOutput(const QString& uid);

    // Counts and the last descriptions, for checks.
    int aggregateCount() const;
    int tapCount() const;
    int ioProcCount(bool startedOnly = false) const;
    std::optional<AggregateDescription> lastAggregateDescription() const;
    std::optional<TapDescription> lastTapDescription() const;
    // Every setProcessOutputDevice that succeeded, in order: (process, UID).
    std::vector<std::pair<AudioObjectID, QString>> outputMoves() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Proc {
        AudioDeviceIOProcID id = 0;
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
        bool started = false;
    };
    struct Device {
        AudioObjectID id = 0;
        QString uid;
        QString name;
        uint32_t inputChannels = 0;
        uint32_t outputChannels = 0;
        uint32_t transportType = 0;
        DeviceHardware hardware{};
        double rate = 48000;         // what the I/O runs at
        double reportedRate = 48000; // what reads give until rateAt
        Clock::time_point rateAt{};
        uint32_t bufferFrames = 512;
        bool isAggregate = false;
        std::vector<AudioObjectID> members; // aggregate: sub-devices in order
        AudioObjectID tap = 0;
        uint32_t tapChannels = 0;
        Clock::time_point membersAt{};
        Clock::time_point tapAt{};
        std::vector<Proc> procs;
        std::unique_ptr<NullIOThread> io;
    };
    struct Process {
        AudioObjectID id = 0;
        ProcessSpec spec;
        QString outputDevice; // empty: the default output
    };
    struct Tap {
        AudioObjectID id = 0;
        TapDescription description;
        uint32_t channels = 2;
    };
    struct Listener {
        AudioObjectID object = 0;
        AudioObjectPropertyAddress address{};
        PropertyListener listener;
    };

    void resetLocked();
    void addInitialDevices();
    Device* findDevice(AudioObjectID id);
    const Device* findDevice(AudioObjectID id) const;
    const Process* findProcess(AudioObjectID id) const;
    const Tap* tapByUUID(const QString& uuid) const;
    OSStatus injectedRead(AudioObjectPropertySelector selector, AudioObjectID object) const;
    bool takeFailure(Operation operation, OSStatus& status);
    std::vector<const Device*> visibleMembers(const Device& d) const;
    std::vector<uint32_t> streamsLocked(const Device& d, bool input) const;
    enum class ProcChange { Start, Stop, Remove };
    OSStatus changeProc(AudioObjectID device, AudioDeviceIOProcID proc, ProcChange change);
    void restartIO(Device& d);
    void notify(AudioObjectPropertySelector selector);
    void runBefore(Call call);
    static Clock::time_point after(double seconds);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Device>> m_devices; // in list order
    std::vector<Process> m_processes;
    std::vector<Tap> m_taps;
    std::map<ListenerToken, Listener> m_listeners;
    std::map<Operation, OSStatus> m_failNext;
    std::map<Call, std::function<void()>> m_before;
    std::map<std::pair<AudioObjectPropertySelector, AudioObjectID>, OSStatus> m_failRead;
    std::map<QString, std::vector<float>> m_inputSignals;
    std::map<QString, std::shared_ptr<CaptureRing>> m_captures;
    AudioObjectID m_defaultOutput = kNullOutputID;
    AudioObjectID m_defaultInput = kNullInputID;
    double m_subDevicesDelay = 0;
    double m_tapChannelsDelay = 0;
    double m_rateChangeDelay = 0;
    uint32_t m_tapChannels = 2;
    double m_ioSpeed = 1;
    std::atomic<bool> m_resizesRunning{false};
    std::atomic<bool> m_reshapesRunning{false};
    std::atomic<bool> m_retimesRunning{false};
    std::atomic<int> m_reshapes{0};
    AudioObjectID m_nextID = 100;
    uint64_t m_nextToken = 1;
    std::optional<AggregateDescription> m_lastAggregate;
    std::optional<TapDescription> m_lastTap;
    std::vector<std::pair<AudioObjectID, QString>> m_outputMoves;
    // Lives on the main thread: listener calls are queued to it.
    std::unique_ptr<QObject> m_mainContext;
    NullMidiPort m_midi;
};

} // namespace hal
