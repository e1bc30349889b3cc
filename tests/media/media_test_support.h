// Shared pieces of the media tests: a Qt application for the main thread's
// event loop, a temporary home, an engine driven by a test thread in place of
// a device, and helpers that make and measure audio files.
#pragma once

#include "engine/kr_engine.h"
#include "media/record_format.h"

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace mt {

// [main] Creates the one QCoreApplication of the test program.
void ensureApp();
// A fixture's first member: the application exists before anything else.
struct App {
    App() { ensureApp(); }
};

// A temporary folder that is also HOME and every XDG folder for the test.
class TempHome {
public:
    TempHome();
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

struct EngineFree {
    void operator()(kr_engine* e) const { kr_engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<kr_engine, EngineFree>;

// [main] A fresh engine with the player strip routed to bus 1 (A2) at unity,
// its fade-in already run, so that the bus carries the player's frames
// unchanged.
EnginePtr makePlayerEngine(double rate);

// Stands in for the device: calls kr_process every blockFrames frames at
// speed times real time until stopped, with no input or, when given, the
// same stereo input (blockFrames interleaved frames) every cycle.
class EngineDriver {
public:
    EngineDriver(kr_engine* engine, double rate, double speed = 2.0, uint32_t blockFrames = 512,
                 std::vector<float> stereoInput = {});
    ~EngineDriver();
    void stop();
    bool running() const { return m_running.load(); }
    // Cycles run so far.
    uint64_t cycles() const { return m_cycles.load(); }
    // [main] Returns once at least n more cycles have run.
    void waitCycles(uint64_t n) const;

private:
    std::atomic<bool> m_running{true};
    std::atomic<uint64_t> m_cycles{0};
    std::thread m_thread;
};

// [main] Turns the main event loop until pred holds or seconds pass; returns
// pred's last value. The limit only keeps a broken build from hanging.
bool spinUntil(const std::function<bool()>& pred, double seconds = 20);

struct Audio {
    int channels = 0;
    double rate = 0;
    std::vector<float> samples; // interleaved
    int64_t frames() const {
        return channels ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
    float at(int64_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// [main] Writes audio through the recorder's file writer.
void writeAudio(const QString& path, RecordFormat format, const Audio& audio);
// [main] Reads a whole file at rate with the player's file reader.
Audio readAudio(const QString& path, double rate);

// A sine tone: amplitude × sin(2π f i / rate) on every channel.
Audio tone(double rate, int channels, double seconds, double hz, double amplitude);
// Noise on a 16-bit grid, distinct per channel, never exactly 0.
Audio noise16(double rate, int channels, int64_t frames, uint32_t seed);

// Measurements of one channel of a tone between its first and last sample
// louder than 0.05.
struct ToneMeasure {
    double seconds = 0; // from the first to the last loud sample
    double hz = 0;      // rising zero crossings per second in that span
    double peak = 0;    // largest magnitude
    double rms = 0;     // over the middle half of the span, away from onsets
};
ToneMeasure measureTone(const Audio& audio, int channel);

// Runs a program and returns its standard output; none on failure.
std::optional<QString> runProgram(const QString& program, const QStringList& args);
// A 1/8 full-scale 440 Hz tone on every channel (1, 2 or 6), written by the
// ffmpeg program into path with the extra output arguments.
bool ffmpegTone(const QString& path, int rate, int channels, double seconds,
                const QStringList& outputArgs);

} // namespace mt
