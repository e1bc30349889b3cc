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
// Records `seconds` from the node named `target` with pw-record.
struct Signal {
    double frequency = 0; // Hz, from zero crossings of the steady part
    double amplitude = 0; // sqrt(2) × RMS of the steady part
    double seconds = 0;   // length of the part above the noise floor
    double recorded = 0;  // length of the whole recording
};
Signal record(const QString& target, double seconds, const QStringList& extra = {});
// Measures the left channel of a WAV file.
Signal measure(const QString& wavFile);
// Output of a command run to completion, e.g. pw-dump.
QByteArray runTool(const QString& program, const QStringList& arguments);
