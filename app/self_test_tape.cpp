// The tape self test: a one-second 440 Hz tone at 44100 Hz is played by the
// tape player into bus A2, recorded from A2 at the engine's rate and
// measured: length, level, pitch, no dropped frames, the player stopped by
// itself at the end.
#include "app/self_test.h"
#include "app/self_test_support.h"

#include "audio/engine_controller.h"
#include "audio/run_loop.h"
#include "media/audio_file_reader.h"
#include "media/audio_file_writer.h"
#include "media/recorder.h"
#include "media/tape_player.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <vector>

namespace SelfTest {

using namespace detail;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Longest wait for the one-second tone to play out.
constexpr double kToneWait = 10.0;

// Failure comes back as false whether a call returned it or threw. close() counts too, since a
// file that was not finished properly is no use to the player.
bool writeTone(const QString& path) {
    try {
        AudioFileWriter file(path, RecordFormat::wav16, 44100, 1);
        std::vector<float> tone(44100);
        // 44100 samples hold exactly 440 cycles, so the tone begins at zero and ends next to it,
        // without a click. Its peak of 0.5 is what the final check expects.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.5 * std::sin(double(i) * 2 * kPi * 440 / 44100));
        return file.write(tone.data(), int(tone.size())) && file.close();
    } catch (const CA::AudioError&) {
        return false;
    }
}

// What the recording holds, measured on its left side.
struct Analysis {
    // first and last are frame numbers and stay -1 when no frame is loud; crossings counts upward
    // passes through zero, one per cycle.
    int64_t loud = 0, first = -1, last = -1, crossings = 0;
    double peak = 0, tone = 0, frequency = 0;
    bool leftEqualsRight = false;
};

// Measures everything in one pass over interleaved stereo: frame i is at 2 * i (left) and 2 * i +
// 1 (right), so frames must hold at least 2 * n values.
Analysis analyse(const std::vector<float>& frames, int64_t n, double rate) {
    Analysis a;
    float previous = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float l = frames[size_t(2 * i)], r = frames[size_t(2 * i + 1)];
        a.peak = std::max({a.peak, double(std::fabs(l)), double(std::fabs(r))});
        // The limit is a tenth of the tone's peak. It shuts out the silence around the tone, but
        // also the moments near each zero crossing, about 6 % of a sine.
        if (std::fabs(l) > 0.05f) {
            ++a.loud;
            if (a.first < 0) a.first = i;
            a.last = i;
        }
        // A 440 Hz sine of this level moves less than 0.03 per frame at 48000 Hz, so a true
        // crossing lands just above zero. A jump from below zero to 0.5 or more is a break in the
        // signal and is not counted.
        if (l >= 0 && std::fabs(l) < 0.5f && previous < 0) ++a.crossings;
        previous = l;
    }
    a.tone = double(a.last - a.first) / rate;
    // With no loud frame first and last are both -1 and the tone is 0 s long; the lower limit
    // keeps the division defined.
    a.frequency = double(a.crossings) / std::max(a.tone, 0.001);
    // Some way into the tone, past its very first frames.
    const int64_t probe = a.first + 100;
    // Too short a recording to compare the sides counts as unequal.
    a.leftEqualsRight =
        a.first >= 0 && probe < n &&
        std::fabs(frames[size_t(2 * probe)] - frames[size_t(2 * probe + 1)]) < 1e-4f;
    return a;
}

// Reads the whole recording as stereo at rate, up to three seconds.
std::vector<float> readRecording(const QString& path, double rate, int64_t& n) {
    AudioFileReader file(path, rate);
    // At 48000 Hz this is 144000 frames, or 288000 values. The buffer keeps its full size, and
    // only the first n frames are filled from the file.
    const int64_t capacity = int64_t(3 * rate);
    std::vector<float> frames(size_t(2 * capacity));
    std::vector<float> mono;
    n = 0;
    while (n < capacity) {
        int got = 0;
        if (file.channels() == 2) {
            got = file.read(frames.data() + 2 * n, int(capacity - n));
        } else {
            // A mono file is copied to both sides, so analyse() can rely on pairs.
            mono.resize(size_t(capacity - n));
            got = file.read(mono.data(), int(capacity - n));
            for (int i = 0; i < got; ++i)
                frames[size_t(2 * (n + i))] = frames[size_t(2 * (n + i) + 1)] = mono[size_t(i)];
        }
        if (got <= 0) break;
        n += got;
    }
    return frames;
}

} // namespace

int tape(const QString& workDir) {
    print(QStringLiteral("== Korbelin tape test =="));
    QDir().mkpath(workDir);
    const QString tonePath = QDir(workDir).filePath(QStringLiteral("tone440.wav"));
    if (!writeTone(tonePath)) {
        print(QStringLiteral("FAIL cannot write tone"));
        return 1;
    }
    const auto output = defaultOutputUID();
    if (!output) return 1;

    EngineController controller;
    kr_engine* engine = controller.engine();
    // Bus 0 goes to the default output and is muted, so the tone is not heard. The player is
    // routed to bus 1, which has no device in the basic plan; the recorder takes the signal from
    // the bus itself.
    kr_bus_set_mute(engine, 0, 1);
    kr_strip_set_route(engine, KR_PLAYER_STRIP, 1, 1);
    const auto started = startEngine(controller, basicPlan(*output), true);
    if (!started) return 1;
    const EngineReport& report = *started;
    // The engine may run at another rate than the 48000 Hz asked for, so the player, the recorder
    // and the analysis all use the reported one.
    const double rate = report.sampleRate;
    print(QStringLiteral("engine: ") + QString::number(qint64(rate)) + QStringLiteral(" Hz"));

    TapePlayer player(engine);
    // Holds a reference to controller, which is declared earlier and so outlives the player.
    player.engineRunning = [&controller] { return controller.isRunning(); };
    Recorder recorder(engine);
    try {
        player.load(tonePath, rate);
        print(QStringLiteral("loaded tone: ") + QString::number(player.duration(), 'f', 3) +
              QStringLiteral(" s"));
        recorder.start(1, RecordFormat::wav24, rate, workDir, QStringLiteral("A2"));
    } catch (const CA::AudioError& error) {
        controller.stop();
        print(QStringLiteral("FAIL ") + error.description());
        return 1;
    }

    // The recorder is already running, so the recording opens with a short silence and the start
    // of the tone cannot be lost.
    spin(0.2, 0.02);
    player.play();
    // The player stops itself once the engine has taken the whole tone; a
    // busy machine may take longer than the tone lasts.
    RunLoop::waitUntil(kToneWait, 0.02,
                       [&player] { return player.state() != TapePlayer::State::playing; });

    const double position = player.position();
    const auto recording = recorder.stop();
    controller.stop();
    print(QStringLiteral("player position at end: ") + QString::number(position, 'f', 3) +
          QStringLiteral(" s, state: ") + QLatin1String(stateName(player.state())));

    int64_t n = 0;
    std::vector<float> frames;
    try {
        // Thrown so that a recording that was never made and one that cannot be read end in the
        // same FAIL line.
        if (!recording) throw CA::AudioError(QStringLiteral("no recording"));
        frames = readRecording(*recording, rate, n);
    } catch (const CA::AudioError&) {
        print(QStringLiteral("FAIL recording missing"));
        return 1;
    }
    const Analysis a = analyse(frames, n, rate);
    print(QStringLiteral("recording: ") + QFileInfo(*recording).fileName() + QStringLiteral(" — ") +
          QString::number(double(n) / rate, 'f', 2) + QStringLiteral(" s total, tone ") +
          QString::number(a.tone, 'f', 3) + QStringLiteral(" s, peak ") +
          QString::number(a.peak, 'f', 3) + QStringLiteral(", ~") +
          QString::number(a.frequency, 'f', 0) + QStringLiteral(" Hz, L=R ") +
          (a.leftEqualsRight ? QStringLiteral("yes") : QStringLiteral("no")));

    // At 48000 Hz more than 43200 frames must be loud; an intact tone has about 44900, given the
    // quiet moments near its zero crossings. Length may be off by 5 %, the peak must lie between
    // 0.47 and 0.53 and the pitch between 430 and 450 Hz. L=R is printed but does not decide.
    const bool pass = a.loud > int64_t(0.9 * rate) && std::fabs(a.tone - 1) < 0.05 &&
                      std::fabs(a.peak - 0.5) < 0.03 && std::fabs(a.frequency - 440) < 10 &&
                      kr_rec_dropped_frames(engine) == 0 && !recorder.writeError() &&
                      player.state() == TapePlayer::State::stopped;
    print(pass ? QStringLiteral("PASS tape player → bus A2 → recorder round trip")
               : QStringLiteral("FAIL tape round trip"));
    return pass ? 0 : 1;
}

} // namespace SelfTest
