// The mixer as the application sees it: strips, buses and meters; the saved
// state; the engine's lifecycle as devices, applications and routing change;
// recording and player control; the driver's status and installation.
// Views observe its properties (a change signal fires only when a value
// differs) and call its operations. Everything here is [main].
//
// The engine controller's waits run the event loop, so a timer, an observer
// or a click can arrive while a start is under way. A rebuild asked for then
// runs once the start has returned; a stop takes effect at once and the
// start that it interrupted leaves everything as the stop left it.
#pragma once

#include "audio/ca/types.h"
#include "audio/routing_plan.h"
#include "media/audio_file_opener.h"
#include "media/record_format.h"
#include "media/tape_player.h"
#include "model/bus_model.h"
#include "model/engine_status.h"
#include "model/meter_model.h"
#include "model/mixer_state.h"
#include "model/strip_model.h"
#include "update/app_bundle.h"
#include "update/updater_settings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EngineController;
class LoudnessMeter;
class Recorder;
class Updater;
class QProcess;
class QTimer;
namespace CA {
class SystemObserver;
}

// Where the program runs from; the defaults describe the running program.
struct MixerEnvironment {
    AppBundle bundle = AppBundle::main();
    QString executablePath = defaultExecutablePath(); // symbolic links resolved
    UpdaterSettings updaterSettings;
    // [any] The running executable's path from /proc/self/exe.
    static QString defaultExecutablePath();
};

class MidiControl;

class MixerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool driverUpdateAvailable READ driverUpdateAvailable NOTIFY driverUpdateAvailableChanged)
    Q_PROPERTY(QList<StripModel*> strips READ strips CONSTANT)
    Q_PROPERTY(QList<BusModel*> buses READ buses CONSTANT)
    Q_PROPERTY(EngineStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool userStopped READ userStopped NOTIFY userStoppedChanged)
    Q_PROPERTY(bool driverInstalled READ driverInstalled NOTIFY driverInstalledChanged)
    Q_PROPERTY(bool driverTapsReachable READ driverTapsReachable NOTIFY driverTapsReachableChanged)
    Q_PROPERTY(MicPermission micPermission READ micPermission NOTIFY micPermissionChanged)
    Q_PROPERTY(std::optional<QString> message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(double sampleRate READ sampleRate WRITE setSampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(
        qint64 bufferFrames READ bufferFrames WRITE setBufferFrames NOTIFY bufferFramesChanged)
    Q_PROPERTY(int recordSource READ recordSource WRITE setRecordSource NOTIFY recordSourceChanged)
    Q_PROPERTY(RecordFormat recordFormat READ recordFormat WRITE setRecordFormat NOTIFY
                   recordFormatChanged)
    Q_PROPERTY(
        QString recordFolder READ recordFolder WRITE setRecordFolder NOTIFY recordFolderChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool loudnessOn READ loudnessOn WRITE setLoudnessOn NOTIFY loudnessOnChanged)
    Q_PROPERTY(std::optional<QString> lastRecording READ lastRecording NOTIFY lastRecordingChanged)
    Q_PROPERTY(TapePlayer::State playerState READ playerState NOTIFY playerStateChanged)
    Q_PROPERTY(
        std::optional<QString> playerFileName READ playerFileName NOTIFY playerFileNameChanged)
    Q_PROPERTY(double playerDuration READ playerDuration NOTIFY playerDurationChanged)
    // The file name being opened for the player, while it is.
    Q_PROPERTY(std::optional<QString> playerLoading READ playerLoading NOTIFY playerLoadingChanged)

public:
    enum class MicPermission { notDetermined, restricted, denied, authorized };
    Q_ENUM(MicPermission)

    // Creates the controller (and the engine), reads the saved state and the
    // device and process lists, restores, checks the driver and wires the
    // player. With audioEnabled it also starts the updater, the device and
    // process observers and the meter timer, and starts the engine; without
    // it, nothing is observed, polled or started.
    explicit MixerModel(bool audioEnabled, MixerEnvironment environment = MixerEnvironment{},
                        QObject* parent = nullptr);
    // Stops timers and observers; does not save (shutdown does).
    ~MixerModel() override;

    // ---- Lifecycle ----
    // Builds a plan and (re)starts the engine now.
    void rebuildNow();
    // Asks for a rebuild 0.25 s from now (and a save); bursts coalesce.
    void routingChanged();
    // Asks for a save 0.4 s from now; bursts coalesce, but changes that
    // keep coming are saved at least every 2 s.
    void scheduleSave();
    // The user's stop: ends a recording, pauses the player, stops the engine.
    void stopEngine();
    // The user's start: clears userStopped and rebuilds now.
    void startEngine();
    // The power button: startEngine when not running, else stopEngine.
    void toggleEngine();
    // At exit: ends a recording, closes the player, stops the engine and
    // saves at once; whether the save succeeded. Nothing restarts the engine
    // afterwards.
    bool shutdown();
    // Observer actions: re-read the lists; rebuild only when the plan changed.
    void deviceListChanged();
    void processListChanged();

    // ---- Saved state ----
    MixerState currentState() const;
    MixerState defaultState() const;
    // Writes the state into the existing strip and bus objects (their
    // identity is what views and the remote control hold) and the engine.
    void restore(const MixerState& state);
    // "Alapbeállítások visszaállítása": defaults for the current devices;
    // rebuilds at once only when the engine was running.
    void resetToDefaults();
    // Stores currentState now. A failure (a value that cannot be encoded, a
    // write that could not complete) leaves the stored document as it was,
    // sets the message and gives false; the next success clears that message.
    bool saveNow();
    // True when nothing is saved: the stand-in audio system runs and there
    // was no saved state to keep the person's devices from.
    bool savesNothing() const;
    static StripState defaultLoopStrip();
    static constexpr int kSaveDelayMs = 400;
    static constexpr int kSaveAtMostMs = 2000; // longest a change waits while more come

    // ---- Plan and source lists ----
    RoutingPlan makePlan() const;
    std::optional<RoutingPlan::LoopTap> loopTap() const;
    std::vector<CA::AudioDeviceInfo> inputDevices() const;
    std::vector<CA::AudioDeviceInfo> outputDevices() const;
    std::optional<CA::AudioDeviceInfo> device(const std::optional<QString>& uid) const;
    // The device's name: as offered now, else as last offered while this
    // model ran, else the UID itself; empty without a UID.
    QString deviceName(const std::optional<QString>& uid) const;
    std::vector<CA::AudioProcessInfo> loopApps() const;
    QString loopSourceName(const CA::LoopSource& source) const;
    // An application that has sound now, by its identifier, else by the
    // name people see, letter case aside; nothing when none matches.
    std::optional<CA::AudioProcessInfo> findApp(const QString& wanted) const;

    // ---- Where applications play (mixer_apps.cpp) ----
    struct AppOutput {
        QString bundleID;
        QString name;
        bool playing = false;
        QString output; // the output's UID; empty: the default output
        QString held;   // why it cannot be moved now; empty when it can
        bool operator==(const AppOutput&) const = default;
    };
    // The applications of loopApps(), in its order, with where each plays.
    std::vector<AppOutput> appOutputs() const;
    // Where an application may be sent, as (UID, name): the default output
    // (empty UID) first, then Korbelin's two inputs, then the hardware outputs.
    std::vector<std::pair<QString, QString>> appTargets() const;
    // Sends all of an application's playback to `target`: "default", an
    // output's UID or its name, letter case aside. The refusal's text when
    // the application or the target is unknown, the loopback strip holds
    // it, or the system refused; nothing when it moved.
    std::optional<QString> moveApp(const QString& app, const QString& target);

    // ---- Meters ----
    // One meter pass; the timer runs it 30 times a second. It takes in the
    // MIDI received since the last pass (pollMidi) and sends the feedback.
    void pollMeters();
    void pollMidi();
    // MIDI that arrives between passes is taken in at once if it is the first
    // since the last pass, so a press or a single move answers within the
    // graph's cycle; the rest of a sweep waits for the pass (one write per
    // target per pass).
    void midiArrived();
    MeterModel* meters() const { return m_meters; }
    // MIDI controllers' mappings, learning and feedback.
    MidiControl* midi() const { return m_midi; }
    // The MIDI sources the audio system offers now, by the names people see.
    QStringList midiSources() const;
    int64_t meterTicks() const { return m_meterTicks; }

    // ---- Loudness (mixer_loudness.cpp) ----
    // Every bus's loudness meters; the readings reach meters()->loudness()
    // on the meter pass. Saved; off, the engine writes no loudness ring.
    bool loudnessOn() const { return m_loudnessOn; }
    void setLoudnessOn(bool value);
    // Starts bus's integrated loudness, range and true peak afresh (0-4, -1: all).
    void resetLoudness(int bus);
    // Frames the engine could not hand the meters since they were turned on.
    uint64_t loudnessDroppedFrames() const;
    // Takes in what the engine queued so far and publishes it now.
    void refreshLoudness();

    // ---- Driver and permissions ----
    void refreshDriverStatus();
    // The driver bundle the program carries, and its installer script.
    std::optional<QString> driverBundlePath() const;
    std::optional<QString> installScriptPath() const;
    // The per-user installed bundle: $XDG_DATA_HOME/korbelin/Korbelin.driver.
    static QString installedDriverPath();
    // Runs the installer as the user without blocking the event loop; the
    // engine stays stopped until it ends.
    void installDriver();
    bool isInstallingDriver() const { return m_installer != nullptr; }
    void prepareMicrophoneAndStart();
    // Open the desktop's sound settings (the first of pavucontrol,
    // gnome-control-center sound, systemsettings kcm_pulseaudio found);
    // nothing when there is none.
    void openSoundSettings();
    void openMicrophonePrivacy();
    void openAudioCapturePrivacy();

    // ---- Recording and player ----
    void startRecording();
    void stopRecording();
    void revealRecording();
    void chooseRecordFolder();
    void openPlayerFile();
    // Opens path for the player off the main thread; the player takes it when
    // it is open. done, when given, hears the outcome (nothing, or why it
    // failed) instead of the message banner. A newer load supersedes one
    // still opening, which then fails.
    using LoadDone = std::function<void(const std::optional<QString>& failure)>;
    void loadPlayerFile(const QString& path, LoadDone done = {});
    void playPlayer();
    void pausePlayer();
    void stopPlayer();
    void seekPlayer(double seconds);
    // Choosers the desktop sets (a dialog); none means the operation does
    // nothing. The folder chooser gets the current folder; both return
    // nothing when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(const QString& startFolder)>;
    using FileChooser = std::function<std::optional<QString>()>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // ---- Parts ----
    EngineController& controller() const { return *m_controller; }
    kr_engine* engine() const;
    denoise::DenoiseStage& denoiseStage() const;
    Recorder& recorder();
    TapePlayer& player();
    Updater& updater() const { return *m_updater; }
    bool audioEnabled() const { return m_audioEnabled; }
    bool restoring() const { return m_restoring; }
    const std::optional<RoutingPlan>& lastPlan() const { return m_lastPlan; }
    bool rebuildPending() const;
    bool savePending() const;

    // ---- Observed properties ----
    bool driverUpdateAvailable() const { return m_driverUpdateAvailable; }
    const QList<StripModel*>& strips() const { return m_strips; }
    const QList<BusModel*>& buses() const { return m_buses; }
    const std::vector<CA::AudioDeviceInfo>& devices() const { return m_devices; }
    const std::vector<CA::AudioProcessInfo>& audioProcesses() const { return m_audioProcesses; }
    const EngineStatus& status() const { return m_status; }
    bool userStopped() const { return m_userStopped; }
    bool driverInstalled() const { return m_driverInstalled; }
    bool driverTapsReachable() const { return m_driverTapsReachable; }
    MicPermission micPermission() const { return m_micPermission; }
    const std::optional<QString>& message() const { return m_message; }
    double sampleRate() const { return m_sampleRate; }
    qint64 bufferFrames() const { return m_bufferFrames; }
    int recordSource() const { return m_recordSource; }
    RecordFormat recordFormat() const { return m_recordFormat; }
    QString recordFolder() const { return m_recordFolder; }
    bool isRecording() const { return m_isRecording; }
    const std::optional<QString>& lastRecording() const { return m_lastRecording; }
    TapePlayer::State playerState() const { return m_playerState; }
    const std::optional<QString>& playerFileName() const { return m_playerFileName; }
    double playerDuration() const { return m_playerDuration; }
    const std::optional<QString>& playerLoading() const { return m_playerLoading; }

    // Views may replace or clear the message.
    void setMessage(const std::optional<QString>& value);
    void clearMessage() { setMessage(std::nullopt); }
    // A changed rate or buffer size asks for a rebuild.
    void setSampleRate(double value);
    void setBufferFrames(qint64 value);
    // Writes the engine's recorded bus at once; saved later.
    void setRecordSource(int value);
    void setRecordFormat(RecordFormat value);
    void setRecordFolder(const QString& value);

Q_SIGNALS:
    void driverUpdateAvailableChanged(bool value);
    void devicesChanged(const std::vector<CA::AudioDeviceInfo>& value);
    void audioProcessesChanged(const std::vector<CA::AudioProcessInfo>& value);
    void statusChanged(const EngineStatus& value);
    void userStoppedChanged(bool value);
    void driverInstalledChanged(bool value);
    void driverTapsReachableChanged(bool value);
    void micPermissionChanged(MicPermission value);
    void messageChanged(const std::optional<QString>& value);
    void sampleRateChanged(double value);
    void bufferFramesChanged(qint64 value);
    void recordSourceChanged(int value);
    void recordFormatChanged(RecordFormat value);
    void recordFolderChanged(const QString& value);
    void isRecordingChanged(bool value);
    void loudnessOnChanged(bool value);
    void lastRecordingChanged(const std::optional<QString>& value);
    void playerStateChanged(TapePlayer::State value);
    void playerFileNameChanged(const std::optional<QString>& value);
    void playerDurationChanged(double value);
    void playerLoadingChanged(const std::optional<QString>& value);
    // What appOutputs() gives changed: an application came, went, started or
    // stopped playing, was moved, or the loopback strip took or let it go.
    void appOutputsChanged();
    // A start was handed to the engine controller with this plan.
    void startAttempted(const RoutingPlan& plan);

private:
    void startWatching();
    MixerState stateToSave() const;
    void wirePlayer(TapePlayer& player);
    void setDevices(std::vector<CA::AudioDeviceInfo> devices);
    void rememberDeviceNames();
    // Sets the hardware strips' and buses' deviceMissing from the device
    // list; with announce, the message names those whose device went away
    // or came back. A device back under another UID (matchDevice) is taken
    // back under it, and that is always told.
    void refreshDevicePresence(bool announce);
    void setAudioProcesses(std::vector<CA::AudioProcessInfo> processes);
    void refreshAppOutputs();
    void setStatus(const EngineStatus& value);
    // An engine stopped or failed keeps its last readings; nothing plays.
    bool metersSilent() const;
    void pollLoudness();
    LoudnessMeter& loudnessMeter();
    void setUserStopped(bool value);
    void setDriverInstalled(bool value);
    void setDriverTapsReachable(bool value);
    void setDriverUpdateAvailable(bool value);
    void setMicPermission(MicPermission value);
    void setIsRecording(bool value);
    void setLastRecording(const std::optional<QString>& value);
    void setPlayerState(TapePlayer::State value);
    void setPlayerFileName(const std::optional<QString>& value);
    void setPlayerDuration(double value);
    void setPlayerLoading(const std::optional<QString>& value);
    void refreshPlayerState();
    void takePlayerFile(AudioFileOpener::Outcome outcome, const QString& path, double rate,
                        const LoadDone& done);
    // At start: repairs the header of a recording that a crash of the last
    // run left unfinished, and says so.
    void finishUnfinishedRecording();
    void startOnce();
    void reportStart(const RoutingPlan& plan, const EngineReport& report);
    void stopController();
    void finishInstall(int exitCode, bool crashed, const QString& errorText);
    void loadSavedState();
    void keepRejectedState(const QByteArray& document, const MixerStateReading& reading);
    // Keeps aside the saved document that could not be read, when that is
    // now possible; false with the reason while it is not.
    bool keepUnkeptDocument(QString* error);
    void openSettings();

    const bool m_audioEnabled;
    const MixerEnvironment m_environment;
    std::unique_ptr<EngineController> m_controller;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<LoudnessMeter> m_loudness;
    bool m_loudnessOn = false;
    std::unique_ptr<TapePlayer> m_player;
    std::unique_ptr<AudioFileOpener> m_opener;
    std::unique_ptr<CA::SystemObserver> m_deviceObserver;
    std::unique_ptr<CA::SystemObserver> m_processObserver;
    int64_t m_meterTicks = 0;
    QTimer* m_rebuildWork = nullptr;
    QTimer* m_saveWork = nullptr;
    QElapsedTimer m_unsavedSince; // the first change the pending save holds
    QTimer* m_meterTimer = nullptr;
    bool m_midiTakenSincePass = false;
    std::optional<RoutingPlan> m_lastPlan;
    bool m_restoring = false;
    bool m_refreshingPresence = false;
    MeterModel* m_meters = nullptr;
    MidiControl* m_midi = nullptr;
    Updater* m_updater = nullptr;
    QProcess* m_installer = nullptr;
    FolderChooser m_folderChooser;
    FileChooser m_fileChooser;

    // Re-entrancy: every start and stop takes a new generation; a start that
    // returns after a newer one began leaves the outcome to it.
    uint64_t m_generation = 0;
    bool m_starting = false;
    bool m_rebuildAgain = false; // asked for while a start was under way
    bool m_shutDown = false;
    std::optional<MixerState> m_startState; // as read from the saved document
    // The saved document was not readable and is not kept aside yet: a save
    // would overwrite it, so saves wait until a copy is made. Its bytes when
    // they were read; none when the file itself could not be.
    struct UnkeptDocument {
        std::optional<QByteArray> bytes;
    };
    std::optional<UnkeptDocument> m_unkept;

    bool m_driverUpdateAvailable = false;
    QList<StripModel*> m_strips;
    QList<BusModel*> m_buses;
    std::vector<CA::AudioDeviceInfo> m_devices;
    std::map<QString, QString> m_deviceNames; // UID to the name last offered
    std::vector<CA::AudioProcessInfo> m_audioProcesses;
    std::vector<AppOutput> m_appOutputs; // as last announced
    EngineStatus m_status;
    bool m_userStopped = false;
    bool m_driverInstalled = false;
    bool m_driverTapsReachable = false;
    MicPermission m_micPermission = MicPermission::notDetermined;
    std::optional<QString> m_message;
    double m_sampleRate = 48000;
    qint64 m_bufferFrames = 512;
    int m_recordSource = 0;
    RecordFormat m_recordFormat = RecordFormat::wav24;
    QString m_recordFolder;
    bool m_isRecording = false;
    std::optional<QString> m_lastRecording;
    TapePlayer::State m_playerState = TapePlayer::State::empty;
    std::optional<QString> m_playerFileName;
    double m_playerDuration = 0;
    std::optional<QString> m_playerLoading;
};
