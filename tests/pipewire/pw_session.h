// The private PipeWire session's side of the tests: a fixture that skips when
// scripts/pipewire-session is not running, picks the PipeWire backend, and
// drives real third-party clients (pw-play, pw-loopback) and the tests' own
// recorder while the Qt event loop keeps the backend going.
#pragma once

#include "audio/hal/system.h"
#include "tests/pipewire/verdict.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class PipeWireTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    void SetUp() override;

    static hal::System& sys() { return hal::system(); }
    // The session's folder; empty when no session runs.
    static QString sessionDir();
    // Runs the event loop until `done` holds or `seconds` pass.
    static bool waitFor(double seconds, const std::function<bool()>& done);
    static void runFor(double seconds);
    // A file of its own in a folder removed with the test program.
    static QString tempPath(const QString& name);
};

// A client program running in the session, stopped by its destructor.
class Client {
public:
    Client(const QString& program, const QStringList& arguments);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // SIGINT, then waits for it to end (so a recording is complete).
    void stop();
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// A 48 kHz stereo float WAV of a sine wave, made with ffmpeg.
QString toneFile(double hz, double amplitude, double seconds);
// pw-play of the file into the node named `target`.
std::unique_ptr<Client> play(const QString& file, const QString& target,
                             const QStringList& extra = {});
// A format-0 Standard MIDI File of `messages`, an eighth of a second
// apart, for pw-midiplay.
QString midiFile(const QString& name, const std::vector<std::array<uint8_t, 3>>& messages);
// Output of a command run to completion, e.g. pw-dump.
QByteArray runTool(const QString& program, const QStringList& arguments);

// A 48 kHz stereo float WAV with a different sine wave on each side.
QString stereoToneFile(double leftHz, double rightHz, double amplitude, double seconds);

// Records the node named `target` with korbelin_capture_app while the event
// loop runs, keeping every sample on the graph's clock and every xrun the
// graph reports on the path (the driver, Korbelin's nodes and devices, the
// players, this recorder), so that a test can wait until what it hears is
// right instead of recording for a fixed time. `extra`: "-P" and stream
// properties, as pw-record takes them.
class StreamRecorder {
public:
    explicit StreamRecorder(const QString& target, const QStringList& extra = {});
    ~StreamRecorder();
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    size_t frames() const { return m_capture.frames(); }
    const verdict::Capture& capture() const { return m_capture; }

private:
    void read();

    QProcess m_process;
    QByteArray m_pending;
    verdict::Capture m_capture;
};

// Waits (up to `seconds`) until what the recorder holds from now on has
// settled, 1.5 s of blocks in a row passing on both sides, then judges the
// 3 s that follow by the rule in
// verdict.h: the expected tones within 1 dB, the rest 26 dB below, no phase
// jump; a failing block excused only by an xrun on the path within one
// cycle, never when a wrong tone or the other side's is there; at least 2 s
// passed, at most a fifth excused ("inconclusive" past that). Silence
// (no tones) is judged the same way. `report` says what was measured.
bool hears(const StreamRecorder& recorder, const Expected& left, const Expected& right,
           double seconds, std::string* report);
// Everything the recorder holds, by the same rule: silence in every block
// and at least 2 s of it.
bool silentThroughout(const StreamRecorder& recorder, std::string* report);

// The test application (tone_app.cpp): one client whose tone streams are
// opened and closed by commands.
class ToneApp {
public:
    ToneApp();
    ~ToneApp();
    // One or more command lines, sent in one write.
    void send(const QString& commands);
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};
