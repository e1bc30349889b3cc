// The private PipeWire session's side of the tests: a fixture that skips when
// scripts/pipewire-session is not running, picks the PipeWire backend, and
// drives real third-party clients (pw-play, pw-record, pw-loopback) while the
// Qt event loop keeps the backend going.
#pragma once

#include "audio/hal/system.h"

#include <QProcess>
#include <QString>
#include <QStringList>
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
// Output of a command run to completion, e.g. pw-dump.
QByteArray runTool(const QString& program, const QStringList& arguments);

// A 48 kHz stereo float WAV with a different sine wave on each side.
QString stereoToneFile(double leftHz, double rightHz, double amplitude, double seconds);

// Records the node named `target` with pw-record while the event loop runs,
// keeping every sample, so that a test can wait until what it hears is right
// instead of recording for a fixed time.
class StreamRecorder {
public:
    explicit StreamRecorder(const QString& target, const QStringList& extra = {});
    ~StreamRecorder();
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    struct Stereo {
        std::vector<float> left, right;
    };
    size_t frames() const { return m_samples.size() / 2; }
    // The last `frames` frames (fewer when less was recorded), or all.
    Stereo last(size_t frames) const;
    Stereo all() const { return last(frames()); }

private:
    QProcess m_process;
    std::vector<float> m_samples; // interleaved left, right
    QByteArray m_partial;
};

// What one channel should carry: sine components (Hz, amplitude) and
// nothing else. No components: silence.
struct Expected {
    std::vector<std::pair<double, double>> tones;
};
// Within 1 dB for each tone, the rest at least 26 dB below 0.3; silence is
// below -60 dBFS. Measured over whole cycles of 2 Hz, so tones must be even
// Hz. `report` says what was measured.
bool matches(const std::vector<float>& channel, const Expected& expected, std::string* report);
// Waits (up to `seconds`) until the last half second the recorder holds
// matches on both sides; the report of the last look goes to `report`.
bool hears(const StreamRecorder& recorder, const Expected& left, const Expected& right,
           double seconds, std::string* report);
// The largest absolute sample.
float peak(const std::vector<float>& channel);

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
