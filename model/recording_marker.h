// A note of the recording under way, kept beside the other state files: a
// crash leaves it behind, and the next start finishes the file it names.
#pragma once

#include <QString>
#include <optional>

namespace RecordingMarker {

// [any] $XDG_STATE_HOME (default ~/.local/state) + "/korbelin/recording.json".
QString path();

struct Entry {
    QString file;   // the recording
    qint64 pid = 0; // the process that recorded it
};

// [main] Notes that this process now records into file; false with the
// reason in error when the note could not be written.
bool set(const QString& file, QString* error = nullptr);
// [main] The recording ended cleanly.
void clear();
// [main] The note a process left, when there is one that can be read.
std::optional<Entry> read();
// [main] Whether the process that wrote entry is still running (and so its
// recording may still be under way): not this one, but alive.
bool otherProcessRecords(const Entry& entry);

} // namespace RecordingMarker
