/*
 * Stores the recording's path and the writer's process number as compact JSON, so that a later
 * start can find an unfinished recording and tell whether its writer still runs.
 */
#include "model/recording_marker.h"

#include "model/settings_files.h"
#include "update/update_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <csignal>

namespace RecordingMarker {

QString path() {
    return UpdatePaths::logFolder() + QStringLiteral("/recording.json");
}

bool set(const QString& file, QString* error) {
    const QJsonObject note{{QStringLiteral("file"), file},
                           {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    return SettingsFiles::write(path(), QJsonDocument(note).toJson(QJsonDocument::Compact), error);
}

void clear() {
    QFile::remove(path());
}

std::optional<Entry> read() {
    const std::optional<QByteArray> bytes = SettingsFiles::read(path());
    if (!bytes) return std::nullopt;
    // Malformed JSON yields an empty object, hence an empty file name, and ends as no note at all.
    // A missing pid reads as 0.
    const QJsonObject note = QJsonDocument::fromJson(*bytes).object();
    Entry entry{note.value(QStringLiteral("file")).toString(),
                note.value(QStringLiteral("pid")).toInteger()};
    if (entry.file.isEmpty()) return std::nullopt;
    return entry;
}

bool otherProcessRecords(const Entry& entry) {
    // kill() treats zero and negative numbers as process groups, so they are excluded first.
    // Signal 0 only tests for existence.
    if (entry.pid <= 0 || entry.pid == QCoreApplication::applicationPid()) return false;
    // EPERM: it exists, under another user. A reused number errs on the safe
    // side: the file is left as it is.
    return ::kill(pid_t(entry.pid), 0) == 0 || errno == EPERM;
}

} // namespace RecordingMarker
