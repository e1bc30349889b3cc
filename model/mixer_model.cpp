// Construction, the parts the model owns and its observed properties.
#include "model/mixer_model.h"

#include "audio/hal/midi_port.h"
#include "model/midi_control.h"

#include "audio/ca/catalogue.h"
#include "audio/ca/system_observer.h"
#include "audio/engine_controller.h"
#include "media/recorder.h"
#include "model/assign.h"
#include "model/loudness_meter.h"
#include "model/recording_marker.h"
#include "update/updater.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

constexpr int kRebuildDelayMs = 250;
// 33 ms gives about 30.3 passes a second, so the process list that pollMeters refreshes on each
// 60th pass is re-read about every 1.98 s.
constexpr int kMeterIntervalMs = 33; // 30 passes a second

// The timer comes back set up but not started. Being single-shot, it is active only between a
// start and its timeout, which is what lets rebuildPending and savePending answer from isActive().
QTimer* singleShotTimer(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

} // namespace

// Following the link gives the real path of the running executable; Qt returns an empty string if
// it cannot be resolved.
QString MixerEnvironment::defaultExecutablePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The controller is made in the initializer list because engine() dereferences it without a check,
// so it has to exist before anything in the body runs.
MixerModel::MixerModel(bool audioEnabled, MixerEnvironment environment, QObject* parent)
    : QObject(parent), m_audioEnabled(audioEnabled), m_environment(std::move(environment)),
      m_controller(std::make_unique<EngineController>()) {
    m_meters = new MeterModel(this);
    // MidiControl gets the model while m_strips and m_buses are still empty, so its constructor
    // cannot count on finding a strip or a bus.
    m_midi = new MidiControl(*this, this);
    connect(m_midi, &MidiControl::settingsChanged, this, &MixerModel::scheduleSave);
    m_updater = new Updater(m_environment.bundle, m_environment.updaterSettings, this);
    m_recordFolder = Recorder::defaultFolder();
    // The timers are children: once the model is gone they never fire.
    m_rebuildWork = singleShotTimer(this, kRebuildDelayMs);
    connect(m_rebuildWork, &QTimer::timeout, this, &MixerModel::rebuildNow);
    // Both timers must exist before loadSavedState() below, since rebuildPending() and
    // savePending() use the pointers unchecked.
    m_saveWork = singleShotTimer(this, kSaveDelayMs);
    connect(m_saveWork, &QTimer::timeout, this, &MixerModel::saveNow);

    // Made once: views, the remote control and bindings hold these objects,
    // so every restore writes its values into them.
    for (int i = 0; i < KR_STRIPS; ++i) {
        auto* strip = new StripModel(i, StripModel::kindOf(i), StripState{}, this);
        strip->owner = this;
        m_strips << strip;
    }
    for (int b = 0; b < KR_BUSES; ++b) {
        auto* bus = new BusModel(b, std::nullopt, this);
        bus->owner = this;
        m_buses << bus;
    }

    // The lists are written straight into the members, not through setDevices() and
    // setAudioProcesses(), so no change is signalled or announced for what was simply there at
    // start.
    m_devices = CA::allDevices();
    rememberDeviceNames();
    m_audioProcesses = CA::audioProcesses();
    // A device chosen from the menu is present; one restored from a saved
    // state or a scene may not be.
    for (StripModel* strip : std::as_const(m_strips))
        connect(strip, &StripModel::changed, this, [this](Param::Id id) {
            if (id == Param::Id::device) refreshDevicePresence(false);
        });
    for (BusModel* bus : std::as_const(m_buses))
        connect(bus, &BusModel::changed, this, [this](Param::Id id) {
            if (id == Param::Id::busDevice) refreshDevicePresence(false);
        });
    // Restoring comes after the strips, buses, device list and handlers above, because it writes
    // into those existing objects.
    loadSavedState();
    finishUnfinishedRecording();
    refreshDriverStatus();

    // Without audio the constructor ends here: the observers and m_meterTimer stay null, and a
    // meter pass happens only if someone calls pollMeters().
    if (!m_audioEnabled) return;
    QPointer<MixerModel> self(this);
    m_updater->setOnUserMessage([self](const QString& text) {
        if (self) self->setMessage(text);
    });
    // The message callback is set before the start, so that a message the updater gives early is
    // not lost.
    m_updater->start();
    startWatching();
    // Watching begins first because a start can run the event loop; a device or process change
    // during it is then noticed.
    prepareMicrophoneAndStart();
}

MixerModel::~MixerModel() {
    // Gone without shutdown(): the file is still completed, and the next
    // start has nothing to repair.
    if (m_recorder && m_recorder->stop()) RecordingMarker::clear();
    // A QPointer turns null only in QObject's own destructor, so the callbacks' self still tests
    // true here. Left to member destruction, the observers would also outlive m_devices and the
    // other members declared after them.
    m_deviceObserver.reset();
    m_processObserver.reset();
    if (m_installer) {
        // Its end must not call back into a model being destroyed.
        disconnect(m_installer, nullptr, this, nullptr);
        // Destroying a QProcess kills a child that is still running, so an installation under way
        // ends with the model.
        delete m_installer;
        m_installer = nullptr;
    }
}

void MixerModel::startWatching() {
    QPointer<MixerModel> self(this);
    m_deviceObserver = std::make_unique<CA::SystemObserver>(
        kAudioHardwarePropertyDevices, [self](uint32_t, const AudioObjectPropertyAddress*) {
            if (self) self->deviceListChanged();
        });
    m_processObserver =
        std::make_unique<CA::SystemObserver>(kAudioHardwarePropertyProcessObjectList,
                                             [self](uint32_t, const AudioObjectPropertyAddress*) {
                                                 if (self) self->processListChanged();
                                             });
    // A null port means there is no MIDI; the observers and the meter timer work without it.
    if (hal::MidiPort* port = hal::system().midiPort()) {
        // A controller that comes (back) is sent every value it shows.
        port->setOnLinked([self] {
            if (self) self->m_midi->resendAll();
        });
        port->setOnReceived([self] {
            if (self) self->midiArrived();
        });
        // Linked only after both callbacks are set, so a controller that connects through this
        // call finds them in place.
        port->linkControllers(m_midi->settings().controllers);
        connect(m_midi, &MidiControl::settingsChanged, this, [self, port] {
            if (self) port->linkControllers(self->m_midi->settings().controllers);
        });
    }
    m_meterTimer = new QTimer(this);
    m_meterTimer->setObjectName(QStringLiteral("meterTimer"));
    // A coarse timer may drift by about 5 percent to share wakeups; the precise type keeps the
    // passes evenly spaced.
    m_meterTimer->setTimerType(Qt::PreciseTimer);
    m_meterTimer->setInterval(kMeterIntervalMs);
    connect(m_meterTimer, &QTimer::timeout, this, &MixerModel::pollMeters);
    m_meterTimer->start();
}

// The controller owns the engine. Recorder, loudness meter and player keep this pointer, so
// m_controller must stay declared before them: members are destroyed in reverse order, and the
// engine then goes last.
kr_engine* MixerModel::engine() const {
    return m_controller->engine();
}

denoise::DenoiseStage& MixerModel::denoiseStage() const {
    return m_controller->denoise();
}

// Made on first use. Code that only wants to look, such as pollMeters, tests m_recorder instead so
// as not to create one.
Recorder& MixerModel::recorder() {
    if (!m_recorder) m_recorder = std::make_unique<Recorder>(engine());
    return *m_recorder;
}

TapePlayer& MixerModel::player() {
    if (!m_player) {
        m_player = std::make_unique<TapePlayer>(engine());
        wirePlayer(*m_player);
    }
    return *m_player;
}

void MixerModel::wirePlayer(TapePlayer& player) {
    QPointer<MixerModel> self(this);
    // Asks the controller itself, because m_status is only as recent as the last setStatus().
    player.engineRunning = [self] { return self && self->m_controller->isRunning(); };
    player.onFinished = [self] {
        if (self) self->setPlayerState(TapePlayer::State::stopped);
    };
}

// Already false inside rebuildNow when the timer called it, as a single-shot timer stops before it
// emits timeout.
bool MixerModel::rebuildPending() const {
    return m_rebuildWork->isActive();
}

bool MixerModel::savePending() const {
    return m_saveWork->isActive();
}

// ---- Observed properties ----

void MixerModel::setDevices(std::vector<CA::AudioDeviceInfo> devices) {
    // The comparison includes order, so the same devices listed in another order count as a
    // change.
    if (m_devices == devices) return;
    m_devices = std::move(devices);
    // Names are stored before the signal so that a listener asking deviceName() gets the new ones.
    // The strips' and buses' deviceMissing is updated only after it.
    rememberDeviceNames();
    Q_EMIT devicesChanged(m_devices);
    refreshDevicePresence(true);
}

void MixerModel::setAudioProcesses(std::vector<CA::AudioProcessInfo> processes) {
    if (m_audioProcesses == processes) return;
    m_audioProcesses = std::move(processes);
    Q_EMIT audioProcessesChanged(m_audioProcesses);
}

void MixerModel::setStatus(const EngineStatus& value) {
    if (!assign(m_status, value)) return;
    // Silenced before the signal, so listeners already see quiet meters; pollMeters then leaves
    // them alone while metersSilent() holds.
    if (metersSilent()) m_meters->silence();
    Q_EMIT statusChanged(m_status);
}

// Not running is not enough: an engine that is down between two starts, neither stopped by the
// user nor failed, gives false, and its meters are still polled.
bool MixerModel::metersSilent() const {
    return !m_status.isRunning() && (m_userStopped || m_status.kind == EngineStatus::Kind::failed);
}

// metersSilent() reads this flag but only setStatus() acts on it, so the flag has to be set before
// the status that reports the stop.
void MixerModel::setUserStopped(bool value) {
    if (assign(m_userStopped, value)) Q_EMIT userStoppedChanged(value);
}

void MixerModel::setDriverInstalled(bool value) {
    if (assign(m_driverInstalled, value)) Q_EMIT driverInstalledChanged(value);
}

void MixerModel::setDriverTapsReachable(bool value) {
    if (assign(m_driverTapsReachable, value)) Q_EMIT driverTapsReachableChanged(value);
}

void MixerModel::setDriverUpdateAvailable(bool value) {
    if (assign(m_driverUpdateAvailable, value)) Q_EMIT driverUpdateAvailableChanged(value);
}

void MixerModel::setMicPermission(MicPermission value) {
    if (assign(m_micPermission, value)) Q_EMIT micPermissionChanged(value);
}

void MixerModel::setMessage(const std::optional<QString>& value) {
    if (assign(m_message, value)) Q_EMIT messageChanged(m_message);
}

void MixerModel::setSampleRate(double value) {
    if (!assign(m_sampleRate, value)) return;
    Q_EMIT sampleRateChanged(value);
    // Reached only for a different value, so choosing the current rate again does not restart the
    // engine.
    routingChanged();
}

void MixerModel::setBufferFrames(qint64 value) {
    if (!assign(m_bufferFrames, value)) return;
    Q_EMIT bufferFramesChanged(value);
    routingChanged();
}

void MixerModel::setRecordSource(int value) {
    if (assign(m_recordSource, value)) Q_EMIT recordSourceChanged(value);
    // Written even when the value is unchanged, so the engine agrees with the model after any
    // call. Expects 0 to 4: the cast would turn -1 into 4294967295.
    kr_rec_set_source(engine(), uint32_t(value));
    scheduleSave();
}

void MixerModel::setRecordFormat(RecordFormat value) {
    if (assign(m_recordFormat, value)) Q_EMIT recordFormatChanged(value);
    scheduleSave();
}

void MixerModel::setRecordFolder(const QString& value) {
    if (assign(m_recordFolder, value)) Q_EMIT recordFolderChanged(value);
    scheduleSave();
}

void MixerModel::setIsRecording(bool value) {
    if (assign(m_isRecording, value)) Q_EMIT isRecordingChanged(value);
}

void MixerModel::setLastRecording(const std::optional<QString>& value) {
    if (assign(m_lastRecording, value)) Q_EMIT lastRecordingChanged(m_lastRecording);
}

void MixerModel::setPlayerState(TapePlayer::State value) {
    if (assign(m_playerState, value)) Q_EMIT playerStateChanged(value);
}

void MixerModel::setPlayerFileName(const std::optional<QString>& value) {
    if (assign(m_playerFileName, value)) Q_EMIT playerFileNameChanged(m_playerFileName);
}

void MixerModel::setPlayerDuration(double value) {
    if (assign(m_playerDuration, value)) Q_EMIT playerDurationChanged(value);
}

void MixerModel::setPlayerLoading(const std::optional<QString>& value) {
    if (assign(m_playerLoading, value)) Q_EMIT playerLoadingChanged(m_playerLoading);
}

// Reads m_player directly, since player() would create one just to report that it is empty.
void MixerModel::refreshPlayerState() {
    setPlayerState(m_player ? m_player->state() : TapePlayer::State::empty);
}
