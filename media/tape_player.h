// Streams an audio file into the engine's player ring, which feeds the player
// strip. The main thread drives it; a queue tops the ring up every 20 ms and
// does every file operation. Emptying the ring is a hand-shake with the
// engine's I/O thread so that it never plays stale frames.
#pragma once

#include "engine/kr_engine.h"
#include "media/audio_file_reader.h"
#include "media/queue_timer.h"
#include "media/serial_queue.h"

#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TapePlayer {
public:
    enum class State { empty, stopped, playing, paused };

    // [main] The engine is not owned and must outlive the player. The thread
    // that creates the player is the one onFinished runs on.
    explicit TapePlayer(kr_engine* engine);
    // [main] Closes the file.
    ~TapePlayer();
    TapePlayer(const TapePlayer&) = delete;
    TapePlayer& operator=(const TapePlayer&) = delete;

    // [main] Closes the current file and opens path to be played at
    // engineRate. Throws CA::AudioError; the player is then empty.
    void load(const QString& path, double engineRate);
    // [main] As load, with a file already opened for engineRate (see
    // AudioFileOpener).
    void install(std::unique_ptr<AudioFileReader> file, const QString& path, double engineRate);
    // [main] From stopped: from the start. From paused: where it paused.
    void play();
    // [main] Only while playing; the ring stays topped up.
    void pause();
    // [main] Back to the start, stopped.
    void stop();
    // [main] Moves to seconds (clamped to 0 … duration). A playing player
    // keeps playing when resume is set and pauses otherwise.
    void seek(double seconds, bool resume);
    // [main] Unloads the file.
    void close();

    // [main] Run on the main thread when the file has played to its end.
    std::function<void()> onFinished;
    // [main] Whether the engine's I/O runs; false until set.
    std::function<bool()> engineRunning;

    State state() const { return m_state; }                         // [main]
    double duration() const { return m_duration; }                  // [main] seconds
    QString url() const { return m_url; }                           // [main] empty when none
    double engineRate() const { return m_engineRate; }              // [main] Hz
    int64_t startClientFrame() const { return m_startClientFrame; } // [main]
    // [main] Play position in seconds; 0 when empty.
    double position() const;

private:
    void startFeeding();
    void stopFeeding();
    void feed(uint64_t epoch);
    void handleFinished();
    void flushEngine();
    void rewindFile(int64_t fileFrame);

    kr_engine* m_engine;
    SerialQueue m_queue{QStringLiteral("hu.korbelin.player")};
    std::unique_ptr<QueueTimer> m_timer;
    std::unique_ptr<AudioFileReader> m_file;
    int m_fileChannels = 2;
    double m_fileRate = 48000;
    double m_engineRate = 48000;
    bool m_eof = false; // queue only while a timer may fire
    int64_t m_startClientFrame = 0;
    std::array<float, 8192> m_readBuf{};
    std::array<float, 8192> m_stereoBuf{};
    State m_state = State::empty;
    QString m_url;
    double m_duration = 0;
    // Lives on the creating thread and runs handleFinished there. The queue
    // starts it through Qt's meta-object call, which moves no object of ours
    // across threads; a notice still queued when the player goes is dropped
    // with the timer.
    std::unique_ptr<QTimer> m_finishNotice;
    // Each run of the feed timer has its own epoch; an end-of-file notice
    // from a run that has since been stopped (a seek that resumed playing
    // came first) is ignored.
    uint64_t m_feedEpoch = 0;               // main
    std::atomic<uint64_t> m_noticeEpoch{0}; // written by the queue, read on main
};

// [any] "empty", "stopped", "playing" or "paused".
const char* stateName(TapePlayer::State state);
