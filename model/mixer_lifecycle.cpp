// Starting, rebuilding and stopping the engine as routing, devices and
// applications change; the debounced rebuild and save.
#include "model/mixer_model.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "media/recorder.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

void MixerModel::routingChanged() {
    if (m_restoring) return;
    refreshAppOutputs(); // the loopback strip may have taken or let go of one
    scheduleSave();
    if (!m_audioEnabled || m_userStopped) return;
    m_rebuildWork->start(); // restarts a pending one: one rebuild after the last change
}

void MixerModel::scheduleSave() {
    if (m_restoring) return;
    // Each change pushes the save out again, but never past kSaveAtMostMs
    // after the first change it holds: a control moved without pause (a
    // remote fader) is still saved.
    if (!m_saveWork->isActive()) m_unsavedSince.start();
    const qint64 left = kSaveAtMostMs - m_unsavedSince.elapsed();
    m_saveWork->start(int(std::clamp<qint64>(left, 0, kSaveDelayMs)));
}

void MixerModel::rebuildNow() {
    m_rebuildWork->stop();
    if (!m_audioEnabled || m_shutDown || m_installer) return;
    if (m_starting) {
        // Inside the controller's waits: run once the current start returns,
        // so that the last request decides what runs.
        m_rebuildAgain = true;
        return;
    }
    m_starting = true;
    do {
        m_rebuildAgain = false;
        startOnce();
    } while (m_rebuildAgain && !m_shutDown && !m_installer);
    m_starting = false;
}

void MixerModel::startOnce() {
    // This start takes the newest plan; only changes from now on need another.
    m_rebuildWork->stop();
    const uint64_t generation = ++m_generation;
    const RoutingPlan plan = makePlan();
    const bool rateChanged = m_lastPlan && !(m_lastPlan->sampleRate == plan.sampleRate);
    if (rateChanged && m_isRecording) stopRecording();
    const bool wasPlaying = m_playerState == TapePlayer::State::playing;

    // A file prepared for the old rate would play at the wrong speed: close it
    // now and load it again once the engine's actual new rate is known.
    std::optional<QString> reload;
    if (rateChanged && m_player && m_player->state() != TapePlayer::State::empty) {
        reload = m_player->url();
        m_player->close();
        setPlayerState(TapePlayer::State::empty);
    }

    m_lastPlan = plan;
    Q_EMIT startAttempted(plan);
    std::optional<EngineReport> report;
    std::optional<QString> failure;
    try {
        report = m_controller->start(plan, true);
    } catch (const CA::AudioError& e) {
        failure = e.description();
    }

    if (generation != m_generation) {
        // A stop, an installation or the shutdown came while the controller
        // waited; what it decided stands, and the engine stays down.
        if (m_controller->isRunning()) m_controller->stop();
    } else if (failure) {
        // The controller tore the old engine down first: nothing feeds the
        // recorder any more, so the file ends here rather than run on silent.
        if (m_isRecording) stopRecording();
        setStatus(EngineStatus::failed(*failure));
    } else {
        setStatus(EngineStatus::running(*report));
        setUserStopped(false);
        reportStart(plan, *report);
    }

    if (reload) {
        QPointer<MixerModel> self(this);
        loadPlayerFile(*reload,
                       [self, wasPlaying, generation](const std::optional<QString>& failure) {
                           // A file that went away or changed leaves the player empty.
                           if (!self || failure || !wasPlaying) return;
                           if (self->m_status.isRunning() && generation == self->m_generation)
                               self->playPlayer();
                       });
    }
}

void MixerModel::reportStart(const RoutingPlan& plan, const EngineReport& report) {
    static const QString unreachable = QStringLiteral("Nem érhető el");
    if (!report.missing.isEmpty())
        setMessage(unreachable + QStringLiteral(": ") + report.missing.join(QStringLiteral(", ")));
    else if (m_message && m_message->startsWith(unreachable))
        clearMessage();
    if (!(report.sampleRate == plan.sampleRate))
        setMessage(grantedRateText(report.sampleRate, plan.sampleRate));
}

void MixerModel::stopController() {
    // Whoever stops the engine (the user, an installation, the exit) ends
    // the recording before its feed goes.
    if (m_isRecording) stopRecording();
    ++m_generation;
    m_rebuildAgain = false;
    m_rebuildWork->stop();
    m_controller->stop();
}

void MixerModel::stopEngine() {
    if (m_isRecording) stopRecording();
    if (m_player) pausePlayer();
    // A rebuild still pending would start the engine the user just stopped.
    stopController();
    setUserStopped(true);
    setStatus(EngineStatus::stopped());
}

void MixerModel::startEngine() {
    setUserStopped(false);
    rebuildNow();
}

void MixerModel::toggleEngine() {
    if (m_status.isRunning())
        stopEngine();
    else
        startEngine();
}

bool MixerModel::shutdown() {
    m_shutDown = true;
    m_saveWork->stop();
    if (m_isRecording) stopRecording();
    m_opener.reset();
    setPlayerLoading(std::nullopt);
    if (m_player) {
        m_player->close();
        refreshPlayerState();
    }
    stopController();
    return saveNow();
}

void MixerModel::deviceListChanged() {
    setDevices(CA::allDevices());
    refreshDriverStatus();
    if (!m_lastPlan || makePlan() != *m_lastPlan) routingChanged();
    refreshAppOutputs();
}

void MixerModel::processListChanged() {
    setAudioProcesses(CA::audioProcesses());
    if (!m_lastPlan || makePlan() != *m_lastPlan) routingChanged();
    refreshAppOutputs();
}
