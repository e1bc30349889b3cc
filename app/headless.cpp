#include "app/headless.h"

#include "app/remote_control.h"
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

// The signal handler only writes one byte here; the event loop reads it.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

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
    const EngineReport& r = status.report;
    QString line = QStringLiteral("korbelin: engine running at %1 Hz, %2 frames")
                       .arg(qint64(r.sampleRate))
                       .arg(r.bufferFrames);
    if (!r.connected.isEmpty())
        line += QStringLiteral("; connected: ") + r.connected.join(QStringLiteral(", "));
    if (r.loopActive) line += QStringLiteral("; loopback on");
    return line;
}

int run() {
    if (!installSignalHandlers()) {
        say(QStringLiteral("korbelin: cannot watch for SIGINT and SIGTERM"));
        return 1;
    }
    bool quitting = false;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&quitting] {
        char bytes[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], bytes, sizeof bytes);
        quitting = true;
        // Takes effect once the main loop runs; a signal during the first
        // start is seen through `quitting` below.
        QCoreApplication::quit();
    });

    say(QStringLiteral("korbelin: headless mixer starting"));
    MixerModel model(true);
    RemoteControl remote(model); // scenes and the session bus; optional
    QObject::connect(&model, &MixerModel::startAttempted,
                     [] { say(QStringLiteral("korbelin: engine starting")); });
    QObject::connect(&model, &MixerModel::statusChanged,
                     [](const EngineStatus& status) { say(describe(status)); });
    QObject::connect(&model, &MixerModel::messageChanged,
                     [](const std::optional<QString>& message) {
                         if (message) say(QStringLiteral("korbelin: ") + *message);
                     });
    // The first start ran inside the constructor, before anyone listened.
    say(describe(model.status()));
    if (model.message()) say(QStringLiteral("korbelin: ") + *model.message());

    if (!quitting) QCoreApplication::exec();
    if (!model.shutdown()) {
        say(QStringLiteral("korbelin: stopped, state NOT saved: ") +
            model.message().value_or(QString()));
        return 1;
    }
    say(QStringLiteral("korbelin: stopped, state saved"));
    return 0;
}

} // namespace Headless
