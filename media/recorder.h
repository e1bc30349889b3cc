// Records one bus of the running mix into a file: the engine's I/O thread
// fills its recorder ring, and this drains the ring every 50 ms on its own
// queue into an AudioFileWriter.
#pragma once

#include "engine/kr_engine.h"
#include "media/audio_file_writer.h"
#include "media/queue_timer.h"
#include "media/record_format.h"
#include "media/serial_queue.h"

#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

class Recorder {
public:
    // [main] The engine is not owned and must outlive the recorder.
    explicit Recorder(kr_engine* engine);
    // [main] Finishes a running recording.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // [any] The user's Music folder (home when there is none) + "Korbelin".
    static QString defaultFolder();
    // [any] "Korbelin <label> yyyy-MM-dd HH.mm.ss.<ext>" for the local time now.
    static QString fileName(const QString& label, RecordFormat format);

    // [main] Finishes any running recording, creates folder (with parents) and
    // a new file in it named by fileName() (with " (2)" and so on before the
    // extension when that name is taken), and starts capturing bus source
    // (0-4) at sampleRate.
    // Returns the file's path. Throws CA::AudioError when the folder ("A
    // mappa nem hozható létre: " + folder, the reason in Hungarian) or the
    // file cannot be made, its header written to disk included; no file is
    // left behind then.
    QString start(int source, RecordFormat format, double sampleRate, const QString& folder,
                  const QString& label);
    // [main] Stops capturing, writes every frame captured so far, completes
    // the file and returns its path; nothing when no recording was running.
    // After a write failure the file keeps what was written before it; an
    // M4A file that got no whole fragment would not decode and is removed.
    std::optional<QString> stop();

    // [main] True while a file is open, also after writing it failed.
    bool isRecording() const { return m_file != nullptr; }
    // [any] Frames written to the current (or last) file; stops growing
    // when writing fails, and the frames that were not written do not count.
    int64_t frames() const;
    // [main] Why writing the current (or last) recording failed (the disk is
    // full, an I/O error, the file reached its format's size limit); nothing
    // while all is well. Cleared by start().
    std::optional<QString> writeError() const;
    // [main] Rate of the current (or last) file, Hz.
    double sampleRate() const { return m_sampleRate; }
    // [main] Path of the current (or last) file; empty before the first.
    QString url() const { return m_url; }

private:
    void drain();

    kr_engine* m_engine;
    SerialQueue m_queue{QStringLiteral("hu.korbelin.recorder")};
    std::unique_ptr<QueueTimer> m_timer;
    std::unique_ptr<AudioFileWriter> m_file;
    std::array<float, 2 * KR_CHUNK> m_buffer{}; // one engine chunk of stereo frames
    mutable std::mutex m_lock;                  // guards m_frames and m_writeError
    int64_t m_frames = 0;
    std::optional<QString> m_writeError;
    double m_sampleRate = 48000;
    QString m_url;
};
