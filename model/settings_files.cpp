#include "model/settings_files.h"

#include "media/system_error_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFiles {

QString folder() {
    // Built only to ask where the preferences file belongs; no key is read or written here.
    const QSettings settings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
    return QFileInfo(settings.fileName()).absolutePath();
}

QString mixerStatePath() {
    return folder() + QStringLiteral("/mixer-state.json");
}

QString scenesPath() {
    return folder() + QStringLiteral("/scenes.json");
}

namespace {

// Why a file of this type is no document; nothing for a regular file.
std::optional<QString> notAFile(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return QStringLiteral("nem fájl, hanem mappa");
    if (S_ISFIFO(mode)) return QStringLiteral("nem fájl, hanem csővezeték (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("nem fájl, hanem eszköz");
    if (S_ISSOCK(mode)) return QStringLiteral("nem fájl, hanem socket");
    return QStringLiteral("nem közönséges fájl");
}

} // namespace

std::optional<QByteArray> read(const QString& path, QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error) *error = path + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a device can act on it (a tape
    // rewinds), and opening a FIFO waits for a writer.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return fail(systemErrorText(errno));
    }
    if (const std::optional<QString> why = notAFile(info.st_mode)) return fail(*why);
    // O_NONBLOCK and the second look, on what was opened, for a file swapped
    // in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return fail(systemErrorText(errno));
    }
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0) return fail(systemErrorText(errno));
    if (const std::optional<QString> why = notAFile(info.st_mode)) return fail(*why);
    const QString tooLarge =
        QStringLiteral("nagyobb, mint %1 MiB").arg(kMaxDocumentBytes / (1024 * 1024));
    if (info.st_size > kMaxDocumentBytes) return fail(tooLarge);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(systemErrorText(errno));
        if (n == 0) break;
        // It may grow while it is read.
        if (bytes.size() + n > kMaxDocumentBytes) return fail(tooLarge);
        bytes.append(buffer, n);
    }
    return bytes;
}

bool holdsData(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool write(const QString& path, const QByteArray& bytes, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) return fail(QStringLiteral("a mappa nem hozható létre: ") + dir);
    // QSaveFile writes through a symbolic link and renames its new file over
    // the link's target: a link to a device or FIFO must not have it
    // replaced. A FIFO or the like in the path's own place is simply replaced;
    // a folder cannot be.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        struct stat own {};
        const bool link = ::lstat(name.constData(), &own) == 0 && S_ISLNK(own.st_mode);
        if (const std::optional<QString> why = notAFile(info.st_mode);
            why && (link || S_ISDIR(info.st_mode)))
            return fail(path + QStringLiteral(": ") + *why);
    }
    // Qt's own texts are English and some name no path: the person reads
    // which file or folder and why, in Hungarian.
    const auto failOn = [&](const QString& what, const QString& where, int code) {
        return fail(what + where + QStringLiteral(" (") + systemErrorText(code) + QLatin1Char(')'));
    };
    const QString fileNotWritable = QStringLiteral("a fájl nem írható: ");
    QSaveFile file(path);
    // Unbuffered, so that a failing write shows here: Qt 6.4's commit() does
    // not notice when the flush of its last buffer fails, and renames a cut
    // file over the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const auto refused = [](const QString& at) {
            return ::faccessat(AT_FDCWD, QFile::encodeName(at).constData(), W_OK, AT_EACCESS);
        };
        if (QFileInfo::exists(path) && refused(path) != 0)
            return failOn(fileNotWritable, path, errno);
        if (refused(dir) != 0) return failOn(QStringLiteral("a mappába nem írható: "), dir, errno);
        return fail(file.errorString());
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const int code = errno;
            file.cancelWriting();
            return failOn(fileNotWritable, path, code);
        }
        done += n;
    }
    // On disk before the rename makes it the settings (commit() does not sync).
    if (::fsync(file.handle()) != 0) {
        const int code = errno;
        file.cancelWriting();
        return failOn(fileNotWritable, path, code);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

std::optional<QString> keepRejected(const QString& stem, const QByteArray& bytes, QString* error) {
    const QString base = folder() + QLatin1Char('/') + stem + QStringLiteral(".rejected-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base + QStringLiteral(".json");
    // The first copy within a second has no counter; the next gets -2, then -3.
    for (int n = 2; QFileInfo::exists(path); ++n) path = base + QStringLiteral("-%1.json").arg(n);
    if (!write(path, bytes, error)) return std::nullopt;
    return path;
}

} // namespace SettingsFiles
