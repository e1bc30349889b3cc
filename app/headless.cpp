/*
 * Runs the mixer on the core event loop and reports on standard error. run() sets up the signal
 * watch, builds the model, whose constructor makes the first engine start, then connects the
 * reporters and enters the loop. A signal or the arrival of PipeWire ends the loop, and the result
 * of shutdown() decides the exit status. describe() turns an engine status into the line that
 * run() writes.
 */
#include "app/headless.h"

#include "app/quit_signals.h"
#include "app/remote_control.h"
#include "app/restart.h"
#include "app/stand_in_watch.h"
#include "model/mixer_model.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

namespace Headless {

QString describe(const EngineStatus& status) {
    switch (status.kind) {
    case EngineStatus::Kind::stopped:
        return QStringLiteral("korbelin: engine stopped");
    case EngineStatus::Kind::failed:
        return QStringLiteral("korbelin: engine failed: ") + status.message;
    case EngineStatus::Kind::running:
        break;
    }
    // The parts are appended in a fixed order. At 48000 Hz and 512 frames, with nothing connected,
    // loopback on and a latency of 480, the line reads "korbelin: engine running at 48000 Hz, 512
    // frames; loopback on; noise suppression delays its strip by 480 frames".
    const EngineReport& r = status.report;
    QString line = QStringLiteral("korbelin: engine running at %1 Hz, %2 frames")
                       .arg(qint64(r.sampleRate))
                       .arg(r.bufferFrames);
    if (!r.connected.isEmpty())
        line += QStringLiteral("; connected: ") + r.connected.join(QStringLiteral(", "));
    if (r.loopActive) line += QStringLiteral("; loopback on");
    // Zero stands for suppression that cannot run, not for suppression without delay.
    line += r.denoiseLatencyFrames > 0
                ? QStringLiteral("; noise suppression delays its strip by %1 frames")
                      .arg(r.denoiseLatencyFrames)
                : QStringLiteral("; noise suppression cannot run at this rate");
    if (r.realtime == false)
        line += QStringLiteral("; WARNING: the audio thread was refused real-time scheduling, "
                               "audio may drop when the machine is busy");
    return line;
}

int run() {
    QuitSignals quitSignals;
    // Checked before the model exists, since without the watch a signal could end the process with
    // no shutdown and no save.
    if (!quitSignals.installed()) {
        say(QStringLiteral("korbelin: cannot watch for SIGINT, SIGTERM and SIGHUP"));
        return 1;
    }
    // Takes effect once the main loop runs; a signal during the first start
    // is seen through received() below.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [] { QCoreApplication::quit(); });

    say(QStringLiteral("korbelin: headless mixer starting"));
    QuitSignals::holdStartForTest();
    MixerModel model(true);
    RemoteControl remote(model); // scenes and the session bus; optional
    QObject::connect(&model, &MixerModel::startAttempted,
                     [] { say(QStringLiteral("korbelin: engine starting")); });
    QObject::connect(&model, &MixerModel::statusChanged,
                     [](const EngineStatus& status) { say(describe(status)); });
    QObject::connect(&model, &MixerModel::messageChanged,
                     [](const std::optional<QString>& message) {
                         // A message that is cleared arrives empty and writes no line.
                         if (message) say(QStringLiteral("korbelin: ") + *message);
                     });
    // Once PipeWire comes, the stand-in's silence gives way to it.
    StandInWatch standIn([&model] { return !model.isRecording(); });
    QObject::connect(&standIn, &StandInWatch::serverAppeared, [] {
        say(QStringLiteral("korbelin: PipeWire answers now; restarting onto it"));
        Restart::request();
        QCoreApplication::quit();
    });
    // The first start ran inside the constructor, before anyone listened.
    say(describe(model.status()));
    if (model.message()) say(QStringLiteral("korbelin: ") + *model.message());

    // QCoreApplication::quit() has no effect before exec(), so entering the loop after an early
    // signal would leave the mixer running.
    if (!quitSignals.received()) QCoreApplication::exec();
    // main() restarts only on status 0, so when this fails a requested restart is dropped as well.
    if (!model.shutdown()) {
        say(QStringLiteral("korbelin: stopped, state NOT saved: ") +
            model.message().value_or(QString()));
        return 1;
    }
    say(model.savesNothing()
            ? QStringLiteral("korbelin: stopped; nothing saved, the stand-in audio system ran")
            : QStringLiteral("korbelin: stopped, state saved"));
    return 0;
}

} // namespace Headless
