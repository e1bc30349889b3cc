#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
const QByteArray kHeadless = "headless\n";

} // namespace

SingleInstance::SingleInstance(Role role, QString folder, QObject* parent)
    : QObject(parent), m_role(role), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    m_server.close();
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/korbelin");
    return QDir::tempPath() + QStringLiteral("/korbelin-%1").arg(::getuid());
}

SingleInstance::Outcome SingleInstance::claim(int answerTimeoutMs) {
    if (!QDir().mkpath(m_folder)) {
        qWarning("korbelin: cannot create %s; starting without the single-instance lock",
                 qPrintable(m_folder));
        return Outcome::first;
    }
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
    // A lock whose holder has died is stale at once; a live holder never is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Outcome::first;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qWarning("korbelin: cannot use the lock in %s; starting without it", qPrintable(m_folder));
        return Outcome::first;
    }
    if (m_role == Role::headless) return Outcome::otherRunning;
    return ask(answerTimeoutMs);
}

void SingleInstance::listen() {
    const QString path = m_folder + QStringLiteral("/instance.sock");
    // Holding the lock, any socket left there belongs to a process now gone.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        qWarning("korbelin: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server.errorString()));
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            if (socket->bytesAvailable() > 0) answer(socket);
        }
    });
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->abort(); // not one of ours
        return;
    }
    const QByteArray line = socket->readLine(64);
    if (line != kShow) return socket->abort();
    if (m_role == Role::headless) {
        socket->write(kHeadless);
    } else {
        socket->write(kShown);
        if (m_onShow) m_onShow();
    }
    socket->flush();
    socket->disconnectFromServer();
}

SingleInstance::Outcome SingleInstance::ask(int answerTimeoutMs) {
    const QString path = m_folder + QStringLiteral("/instance.sock");
    QDeadlineTimer deadline(answerTimeoutMs);
    // The first start may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(kShow);
        socket.flush();
        QByteArray reply;
        while (!reply.endsWith('\n') && !deadline.hasExpired() &&
               (socket.bytesAvailable() > 0 ||
                socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))))
            reply += socket.readAll();
        if (reply == kShown) return Outcome::shownOther;
        if (reply == kHeadless) return Outcome::otherHeadless;
        break;
    }
    return Outcome::otherSilent;
}

QString SingleInstance::refusal(Outcome outcome) {
    switch (outcome) {
    case Outcome::first:
    case Outcome::shownOther:
        return {};
    case Outcome::otherHeadless:
        return QStringLiteral(
            "A Korbelin már fut ablak nélkül (--headless); előbb azt állítsd le.");
    case Outcome::otherRunning:
        return QStringLiteral("A Korbelin már fut.");
    case Outcome::otherSilent:
        return QStringLiteral("A Korbelin már fut, de nem válaszol.");
    }
    return {};
}

int SingleInstance::exitStatus(Outcome outcome) {
    return outcome == Outcome::first || outcome == Outcome::shownOther ? 0 : 1;
}
