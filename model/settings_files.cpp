/*
 * Finds the folder QSettings uses for the preferences, and reads or replaces whole files. The path
 * functions build on folder(), so the JSON documents stay beside the preferences wherever those
 * are. keepRejected only picks an unused name and hands the bytes to write, so a rejected copy
 * goes through the same transaction as a normal save.
 */
#include "model/settings_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <cerrno>
#include <cstring>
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

// A missing file leaves error untouched, while a failed open or read fills it, so a caller that
// starts with an empty error can tell the two apart. An empty file gives zero bytes, not nothing.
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
    QSaveFile file(path);
    // Unbuffered, so that a failing write shows here: Qt 6.4's commit() does
    // not notice when the flush of its last buffer fails, and renames a cut
    // file over the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(file.errorString());
    // One call may take only part: if 6 of 10 bytes are accepted, the next turn starts at offset 6
    // with 4 left.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            // Taken before cancelWriting, which sets an error text of its own.
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(why);
        }
        done += n;
    }
    // On disk before the rename makes it the settings (commit() does not sync).
    if (::fsync(file.handle()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return fail(why);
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
