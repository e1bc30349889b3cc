/*
 * Turns SIGINT, SIGTERM and SIGHUP into quitRequested() on the event loop. The handler writes a
 * byte into a process-wide socket pair; a notifier at the other end reads it, records the arrival
 * and emits. received() combines that record with a look at the pair, so it also sees a signal the
 * loop has not handled yet.
 */
#include "app/quit_signals.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler only writes one byte here; the event loop reads it.
int g_pipe[2] = {-1, -1};

// Only async-signal-safe calls may run here, which write() is and Qt calls are not. errno is put
// back because the interrupted code may be about to read it.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        m_installed = ::sigaction(signal, &action, nullptr) == 0 && m_installed;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        // Set before the emit: the read has emptied the pair, so received() can no longer learn of
        // the signal by polling.
        m_received = true;
        Q_EMIT quitRequested();
    });
}

QuitSignals::~QuitSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void QuitSignals::holdStartForTest() {
    const QString gate = qEnvironmentVariable("KORBELIN_TEST_HOLD_START");
    if (gate.isEmpty()) return;
    QFile pipe(gate);
    if (pipe.open(QIODevice::ReadOnly)) pipe.readAll();
}

bool QuitSignals::received() const {
    if (m_received || g_pipe[0] < 0) return m_received;
    // A signal that arrived while the event loop was not running yet.
    pollfd p{g_pipe[0], POLLIN, 0};
    // The zero timeout makes this a mere look; the byte stays for the notifier.
    return ::poll(&p, 1, 0) > 0;
}
