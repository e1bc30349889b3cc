// Opens audio files for the player on a thread of their own, so that a slow
// or stalled disk (a network mount that hangs) never holds up the window, the
// meters or the remote control. Only the newest request's outcome is
// delivered; an older one still opening is told it was superseded when the
// newer one is made, and its thread finishes alone.
#pragma once

#include "audio/ca/audio_error.h"
#include "media/audio_file_reader.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AudioFileOpener {
public:
    // The file, or why it could not be opened.
    struct Outcome {
        std::unique_ptr<AudioFileReader> file;
        std::optional<CA::AudioError> error;
        bool superseded = false;
    };
    using Done = std::function<void(Outcome)>;

    // [main] Outcomes run on receiver's thread, through its event loop.
    explicit AudioFileOpener(QObject* receiver);
    // [main] Outcomes still to come are dropped; a thread still opening a
    // file is left to finish and close it.
    ~AudioFileOpener();
    AudioFileOpener(const AudioFileOpener&) = delete;
    AudioFileOpener& operator=(const AudioFileOpener&) = delete;

    // [main] Opens path for playing at rate. A request still open is answered
    // at once with `superseded`.
    void open(const QString& path, double rate, Done done);
    // [main] Whether a request waits for its outcome.
    bool busy() const;

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> m_box;
};
