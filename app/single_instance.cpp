#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
const QByteArray kHeadless = "headless\n";
constexpr qsizetype kMaxSocketPath = 4096;

// A real folder (not a link) of this user that nobody else may enter; one
// of ours with looser rights is tightened. A folder that fails this could be
// another user's trap: a lock there proves nothing, and a socket there may
// answer in our place.
bool isPrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // lstat() does not follow links, so a link to a folder fails the S_ISDIR test below.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        // Only a missing folder is created; any other error means it cannot be judged. The second
        // lstat() fills info for the checks that follow.
        if (errno != ENOENT || ::mkdir(name.constData(), 0700) != 0) return false;
        if (::lstat(name.constData(), &info) != 0) return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    // The mask picks the rights of group and others: 0755 leaves 055 and is tightened to 0700,
    // while 0700 leaves 0 and stays.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) return false;
    return true;
}

// The uid of the process at the other end of a local socket, or -1.
long peerUid(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return long(credentials.uid);
}

bool peerIsUs(const QLocalSocket& socket) {
    return peerUid(socket.socketDescriptor()) == long(::getuid());
}

} // namespace

SingleInstance::SingleInstance(Role role, QString folder, QString stateFolder, QObject* parent)
    : QObject(parent), m_role(role), m_folder(std::move(folder)),
      m_stateFolder(std::move(stateFolder)) {}

SingleInstance::~SingleInstance() {
    m_server.close();
    releaseState();
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only existence is checked here; owner and rights are checked in claim(). The korbelin folder
    // is created later, but its parent has to be there.
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/korbelin");
    return QDir::tempPath() + QStringLiteral("/korbelin-%1").arg(::getuid());
}

QString SingleInstance::usableFolder() const {
    if (isPrivateFolder(m_folder)) return m_folder;
    qWarning("korbelin: %s is not a private folder of this user; using another",
             qPrintable(m_folder));
    // Another start finds the same fallback: the first private one of ours.
    const QString prefix = QStringLiteral("korbelin-%1-").arg(::getuid());
    const QDir temp(QDir::tempPath());
    for (const QString& name : temp.entryList({prefix + QLatin1Char('*')},
                                              QDir::Dirs | QDir::System | QDir::Hidden, QDir::Name))
        if (isPrivateFolder(temp.filePath(name))) return temp.filePath(name);
    // mkdtemp() creates the folder owner-only and writes the chosen name over the X's in place, so
    // the path is read back from pattern.
    QByteArray pattern = QFile::encodeName(temp.filePath(prefix + QStringLiteral("XXXXXX")));
    if (::mkdtemp(pattern.data()) && isPrivateFolder(QFile::decodeName(pattern)))
        return QFile::decodeName(pattern);
    return {};
}

SingleInstance::StateLock SingleInstance::lockState() {
    // A kernel lock rather than QLockFile: it ends with its holder even where
    // the holder's pid cannot be seen (another pid namespace) or was reused.
    const QString path = m_stateFolder + QStringLiteral("/instance.lock");
    QDir().mkpath(m_stateFolder);
    const QByteArray name = QFile::encodeName(path);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | kFlags);
    const auto unavailable = [&](const char* why) {
        if (fd >= 0) ::close(fd);
        qWarning("korbelin: cannot lock %s (%s); only the runtime folder keeps this start single",
                 qPrintable(path), why);
        return StateLock::unavailable;
    };
    if (fd < 0) return unavailable(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        return unavailable("not a file of this user");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return unavailable(std::strerror(errno));
        m_stateLock = fd; // kept open to read the holder's socket from
        return StateLock::busy;
    }
    m_stateLock = fd;
    // What an earlier holder named went with it (a read-only file keeps it:
    // asking there only finds nobody).
    [[maybe_unused]] const int cleared = ::ftruncate(fd, 0);
    return StateLock::held;
}

void SingleInstance::releaseState() {
    if (m_stateLock >= 0) ::close(m_stateLock);
    m_stateLock = -1;
}

QString SingleInstance::holderSocket() const {
    QByteArray text(kMaxSocketPath, Qt::Uninitialized);
    const ssize_t n = m_stateLock >= 0 ? ::pread(m_stateLock, text.data(), text.size(), 0) : -1;
    text.truncate(std::max<ssize_t>(n, 0));
    // A line not yet ended is still being written.
    const qsizetype end = text.indexOf('\n');
    if (end <= 0 || !text.startsWith('/')) return {};
    return QFile::decodeName(text.left(end));
}

SingleInstance::Outcome SingleInstance::claim(int answerTimeoutMs) {
    m_usedFolder = usableFolder();
    if (m_usedFolder.isEmpty()) return Outcome::noLock;
    switch (lockState()) {
    case StateLock::held:
    case StateLock::unavailable:
        break;
    case StateLock::busy:
        // Another mixer writes this user's state, whatever runtime folder
        // it found: ask it at the socket it named.
        if (m_role == Role::headless) return Outcome::otherRunning;
        return ask(answerTimeoutMs, [this] { return holderSocket(); });
    }
    m_lock = std::make_unique<QLockFile>(m_usedFolder + QStringLiteral("/instance.lock"));
    // A lock whose holder has died is stale at once; a live holder never is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Outcome::first;
    }
    releaseState();
    if (m_lock->error() != QLockFile::LockFailedError) return Outcome::noLock;
    if (m_role == Role::headless) return Outcome::otherRunning;
    const QString socket = m_usedFolder + QStringLiteral("/instance.sock");
    return ask(answerTimeoutMs, [socket] { return socket; });
}

void SingleInstance::listen() {
    const QString path = m_usedFolder + QStringLiteral("/instance.sock");
    // Holding the lock, any socket left there belongs to a process now gone.
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        qWarning("korbelin: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server.errorString()));
        return;
    }
    if (m_stateLock >= 0) {
        const QByteArray line = QFile::encodeName(path) + '\n';
        if (::ftruncate(m_stateLock, 0) != 0 ||
            ::pwrite(m_stateLock, line.constData(), size_t(line.size()), 0) != line.size())
            qWarning("korbelin: cannot name the socket beside the saved state: %s",
                     std::strerror(errno));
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
    // Half a line waits for the next readyRead; over 64 bytes without a newline ends the
    // connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->abort(); // not one of ours
        return;
    }
    const QByteArray line = socket->readLine(64);
    // abort() closes without a reply, which the asking side sees as otherSilent.
    if (line != kShow || !peerIsUs(*socket)) return socket->abort();
    if (m_role == Role::headless) {
        socket->write(kHeadless);
    } else {
        socket->write(kShown);
        if (m_onShow) m_onShow();
    }
    socket->flush();
    // Closes once the reply is written; the disconnected signal then deletes the socket.
    socket->disconnectFromServer();
}

SingleInstance::Outcome SingleInstance::ask(int answerTimeoutMs,
                                            const std::function<QString()>& socketPath) {
    QDeadlineTimer deadline(answerTimeoutMs);
    // The first start may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        const QString path = socketPath();
        if (path.isEmpty()) {
            QThread::msleep(50);
            continue;
        }
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            QThread::msleep(50);
            continue;
        }
        // Only our own mixer's answer counts.
        if (!peerIsUs(socket)) break;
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
    case Outcome::noLock:
        return QStringLiteral("A Korbelin nem indul: nincs saját, írható mappa, ahol "
                              "biztosíthatná, hogy csak egy példány fusson "
                              "(XDG_RUNTIME_DIR vagy a /tmp).");
    }
    return {};
}

int SingleInstance::exitStatus(Outcome outcome) {
    // A window brought to the front is what the user wanted, so that start succeeds too.
    return outcome == Outcome::first || outcome == Outcome::shownOther ? 0 : 1;
}
