// Recording and the tape player as the deck and the menus drive them.
#include "model/mixer_model.h"

#include "audio/ca/audio_error.h"
#include "media/pcm_header_repair.h"
#include "media/recorder.h"
#include "model/recording_marker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <functional>

namespace {

// Opens `folder` in the desktop's file manager, or calls `none` when there
// is none to open it. xdg-open may run the file manager in its foreground,
// so it is started detached, once xdg-mime has named a handler for folders.
void openFolder(const QString& folder, QObject* context, std::function<void()> none) {
    const QString open = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Both tools are needed: a detached xdg-open that starts says nothing about whether a folder
    // could be shown, so xdg-mime has to answer that first.
    if (open.isEmpty() || mime.isEmpty()) {
        none();
        return;
    }
    auto* query = new QProcess(context);
    query->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(query, &QProcess::finished, context,
                     [query, open, folder, none](int code, QProcess::ExitStatus status) {
                         // A zero exit code is not enough, as the query can succeed and print
                         // nothing when no handler is set; only a printed name counts.
                         const bool handled = status == QProcess::NormalExit && code == 0 &&
                                              !query->readAllStandardOutput().trimmed().isEmpty();
                         query->deleteLater();
                         if (!handled || !QProcess::startDetached(open, {folder})) none();
                     });
    QObject::connect(query, &QProcess::errorOccurred, context,
                     [query, none](QProcess::ProcessError error) {
                         // A process that failed to start never emits finished, so it is handled
                         // here. A crash emits both signals and is left to the other handler, so
                         // that `none` runs once at most.
                         if (error != QProcess::FailedToStart) return;
                         query->deleteLater();
                         none();
                     });
    // Started only after both connections are made, so that an early failure is not missed.
    query->start(mime, {QStringLiteral("query"), QStringLiteral("default"),
                        QStringLiteral("inode/directory")});
}

// Asks the desktop's file manager to show the file selected; opens its
// folder when no file manager answers.
void showInFileManager(const QString& file, QObject* context, std::function<void()> none) {
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder, context, none);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The interface takes a list of URIs, not paths, and a startup id as its second argument.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // The call does not block the window while the desktop starts its file manager. Any error in
    // the reply, a missing service or a timeout alike, falls back to opening the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [folder, context, none](QDBusPendingCallWatcher* w) {
                         if (w->isError()) openFolder(folder, context, none);
                         w->deleteLater();
                     });
}

} // namespace

// The file is written at the rate the engine reports, which may differ from the one asked for. If
// the recorder throws, the function leaves before the marker, the last recording or the recording
// state is touched.
void MixerModel::startRecording() {
    if (!m_status.isRunning()) {
        setMessage(QStringLiteral("A felvételhez futnia kell a hangmotornak."));
        return;
    }
    QString file;
    try {
        file = recorder().start(m_recordSource, m_recordFormat, m_status.report.sampleRate,
                                m_recordFolder, BusModel::label(m_recordSource));
    } catch (const CA::AudioError& e) {
        setMessage(e.description());
        return;
    } catch (const std::exception& e) {
        setMessage(QString::fromLocal8Bit(e.what()));
        return;
    }
    // The marker is what lets finishUnfinishedRecording() find this file after a crash. Failing to
    // write it is only logged, since the recording itself can go on.
    QString why;
    if (!RecordingMarker::set(file, &why))
        qWarning() << "a crash would leave the recording's header unfinished:" << why;
    setLastRecording(file);
    setIsRecording(true);
    m_meters->setRecordSeconds(0);
}

// Also called when the engine stops, fails or changes its rate. The recorder is stopped before its
// write error is read, so an error met while finishing the file can still be told.
void MixerModel::stopRecording() {
    if (m_recorder) {
        // The marker goes only when the recorder hands back a file; otherwise it stays for
        // finishUnfinishedRecording() to settle.
        if (const std::optional<QString> file = m_recorder->stop()) {
            RecordingMarker::clear();
            setLastRecording(*file);
        }
    }
    setIsRecording(false);
    if (m_recorder) {
        if (const std::optional<QString> reason = m_recorder->writeError()) {
            // Whether a file is left on the disk decides which of the two messages is true.
            const bool kept = QFileInfo::exists(m_recorder->url());
            setMessage(QStringLiteral("Figyelem: a felvétel írása megszakadt (") + *reason +
                       (kept ? QStringLiteral("); a fájl csak az addig felvett részt tartalmazza.")
                             : QStringLiteral("); semmi sem került lemezre, fájl nem maradt.")));
            return;
        }
    }
    // Reached only without a write error, whose message this one would replace.
    const uint64_t dropped = kr_rec_dropped_frames(engine());
    if (dropped > 0)
        setMessage(
            QStringLiteral("Figyelem: a felvételből %1 minta kimaradt (a lemez túl lassú volt).")
                .arg(dropped));
}

void MixerModel::finishUnfinishedRecording() {
    const std::optional<RecordingMarker::Entry> left = RecordingMarker::read();
    // Another running process still records into that file, so neither the file nor the marker may
    // be touched. This return has to stay above the guard, which would clear the marker.
    if (left && RecordingMarker::otherProcessRecords(*left)) return;
    // From here each way out clears the marker, a failed repair included, so the same file is not
    // tried again at the next start.
    const auto done = qScopeGuard([] { RecordingMarker::clear(); });
    if (!left || !QFileInfo::exists(left->file)) return;
    // A crash leaves a WAV or AIFF header with the sizes of an empty file; an
    // M4A file is fragmented and plays up to its last fragment as it is.
    const QString suffix = QFileInfo(left->file).suffix();
    if (suffix != fileExtension(RecordFormat::wav24) &&
        suffix != fileExtension(RecordFormat::aiff24))
        return;
    if (repairPcmHeader(left->file))
        setMessage(QStringLiteral("Az előző futásból félbemaradt felvétel helyreállítva: ") +
                   left->file);
    else
        setMessage(QStringLiteral("Az előző futásból félbemaradt felvétel nem állítható helyre: ") +
                   left->file);
}

void MixerModel::revealRecording() {
    // The last recording may have been moved or deleted since; then the recording folder is shown
    // instead.
    const bool file = m_lastRecording && QFileInfo::exists(*m_lastRecording);
    const QString shown = file ? *m_lastRecording : m_recordFolder;
    // Without a file manager the place is at least said.
    auto none = [self = QPointer<MixerModel>(this), shown] {
        // `none` may run long after this function has returned, from a D-Bus reply or a finished
        // process, so the model is checked first.
        if (self)
            self->setMessage(QStringLiteral("Nincs fájlkezelő, amely megmutatná: %1").arg(shown));
    };
    if (file) {
        showInFileManager(*m_lastRecording, this, none);
        return;
    }
    // The folder may not exist before the first recording, and the file manager needs something to
    // open.
    QDir().mkpath(m_recordFolder);
    openFolder(m_recordFolder, this, none);
}

void MixerModel::chooseRecordFolder() {
    if (!m_folderChooser) return;
    // A cancelled choice gives no folder and leaves the present one in place.
    if (const std::optional<QString> folder = m_folderChooser(m_recordFolder))
        setRecordFolder(*folder);
}

void MixerModel::openPlayerFile() {
    if (!m_fileChooser) return;
    const std::optional<QString> file = m_fileChooser();
    if (!file) return;
    // No `done` is passed, so a file that cannot be opened is reported as a message.
    loadPlayerFile(*file);
}

// Opening is asynchronous: the result arrives in takePlayerFile(), along with the rate the file
// was prepared for. `done` gets std::nullopt on success or the reason for failure.
void MixerModel::loadPlayerFile(const QString& path, LoadDone done) {
    // shutdown() has already dropped the opener, and going on would create a new one.
    if (m_shutDown) return;
    // While the engine runs its actual rate counts, otherwise the chosen one.
    const double rate = m_status.isRunning() ? m_status.report.sampleRate : m_sampleRate;
    if (!m_opener) m_opener = std::make_unique<AudioFileOpener>(this);
    setPlayerLoading(QFileInfo(path).fileName());
    m_opener->open(path, rate, [this, path, rate, done](AudioFileOpener::Outcome outcome) {
        takePlayerFile(std::move(outcome), path, rate, done);
    });
}

void MixerModel::takePlayerFile(AudioFileOpener::Outcome outcome, const QString& path, double rate,
                                const LoadDone& done) {
    // The loading name is left alone, because it now belongs to the newer request.
    if (outcome.superseded) {
        if (done) done(QStringLiteral("Egy újabb fájl betöltése váltotta fel: ") + path);
        return;
    }
    const double now = m_status.isRunning() ? m_status.report.sampleRate : m_sampleRate;
    // A file opened for 48000 while the engine went to 44100 would play at the wrong speed. `done`
    // travels with the new attempt, so the caller hears only the final result.
    if (now != rate) {
        // The engine changed its rate while the file opened: open it for the
        // new one.
        outcome.file.reset();
        loadPlayerFile(path, done);
        return;
    }
    // Cleared before the error is looked at, so a failed load does not leave the name showing.
    setPlayerLoading(std::nullopt);
    if (outcome.error) {
        if (done)
            done(outcome.error->description());
        else
            setMessage(outcome.error->description());
        return;
    }
    // Installed first, so that the duration read below is the new file's.
    player().install(std::move(outcome.file), path, rate);
    setPlayerFileName(QFileInfo(path).fileName());
    setPlayerDuration(m_player->duration());
    refreshPlayerState();
    m_meters->setPlayerSeconds(0);
    // Called last, when the player is ready: startOnce() resumes playback from this callback.
    if (done) done(std::nullopt);
}

void MixerModel::playPlayer() {
    if (!m_status.isRunning()) {
        setMessage(QStringLiteral("A lejátszáshoz futnia kell a hangmotornak."));
        return;
    }
    player().play();
    refreshPlayerState();
}

// Unlike playing, pausing needs no running engine. stopEngine() calls it before it stops the
// controller.
void MixerModel::pausePlayer() {
    player().pause();
    refreshPlayerState();
}

void MixerModel::stopPlayer() {
    player().stop();
    refreshPlayerState();
    // The shown position is set back here at once, without waiting for another update.
    m_meters->setPlayerSeconds(0);
}

void MixerModel::seekPlayer(double seconds) {
    player().seek(seconds, true);
    refreshPlayerState();
}
