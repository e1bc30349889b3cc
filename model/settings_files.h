// The files beside the preferences (Korbelin.conf): the mixer state and the
// scenes each in its own JSON file, and copies of documents that could not
// be read. Every write is a transaction: a temporary file, every byte
// written, flushed to disk and renamed over the old one, which stays whole
// when any step fails.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace SettingsFiles {

// [any] The folder of Korbelin.conf ($XDG_CONFIG_HOME/Korbelin).
QString folder();
// [any] folder() + "/mixer-state.json" and "/scenes.json".
QString mixerStatePath();
QString scenesPath();

// Far above any real document: a larger file is not one of ours.
inline constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;

// [any] The file's bytes; nothing when it does not exist, or when it cannot
// be read, with the reason in error. Only a regular file (a symbolic link to
// one too) of at most kMaxDocumentBytes is read: a FIFO, device, socket or
// folder is refused without waiting on it or reading from it.
std::optional<QByteArray> read(const QString& path, QString* error = nullptr);
// [any] Whether path (its links followed) is a regular file, whose bytes a
// save would replace.
bool holdsData(const QString& path);
// [any] Replaces path with bytes, creating the folder when needed; false
// with the reason in error when the old file had to stay.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// [any] Keeps bytes as folder()/<stem>.rejected-<yyyyMMdd-HHmmss>.json (a
// counter added when that exists); its path, or nothing with the reason.
std::optional<QString> keepRejected(const QString& stem, const QByteArray& bytes,
                                    QString* error = nullptr);

} // namespace SettingsFiles
