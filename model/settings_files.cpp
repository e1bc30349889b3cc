#include "model/settings_files.h"

#include "media/system_error_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SettingsFiles {

QString folder() {
    const QSettings settings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
    return QFileInfo(settings.fileName()).absolutePath();
}

QString mixerStatePath() {
    return folder() + QStringLiteral("/mixer-state.json");
}

QString scenesPath() {
    return folder() + QStringLiteral("/scenes.json");
}

std::optional<QByteArray> read(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool write(const QString& path, const QByteArray& bytes, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) return fail(QStringLiteral("a mappa nem hozható létre: ") + dir);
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
    for (int n = 2; QFileInfo::exists(path); ++n) path = base + QStringLiteral("-%1.json").arg(n);
    if (!write(path, bytes, error)) return std::nullopt;
    return path;
}

} // namespace SettingsFiles
