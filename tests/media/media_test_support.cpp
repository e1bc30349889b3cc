#include "media_test_support.h"

#include "media/audio_file_reader.h"
#include "media/audio_file_writer.h"
#include "tests/child_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

namespace mt {

void ensureApp() {
    static int argc = 1;
    static char name[] = "media_tests";
    static char* argv[] = {name, nullptr};
    // Qt's own event dispatcher rather than GLib's, whose wake-up has no
    // symbol a ThreadSanitizer suppression could name (see the end of file).
    qputenv("QT_NO_GLIB", "1");
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

TempHome::TempHome() {
    const QByteArray root = QFile::encodeName(m_dir.path());
    qputenv("HOME", root);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const QByteArray dir = root + '/' + QByteArray(name).toLower();
        QDir().mkpath(QFile::decodeName(dir));
        QFile::setPermissions(QFile::decodeName(dir),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, dir);
    }
}

EnginePtr makePlayerEngine(double rate) {
    EnginePtr engine(kr_engine_create());
    kr_set_sample_rate(engine.get(), rate);
    kr_strip_set_route(engine.get(), KR_PLAYER_STRIP, 1, 1);
    // The strip's gain and send fade in over the first chunk; run it on silence.
    kr_process(engine.get(), nullptr, nullptr, 512);
    kr_process(engine.get(), nullptr, nullptr, 512);
    return engine;
}

EngineDriver::EngineDriver(kr_engine* engine, double rate, double speed, uint32_t blockFrames,
                           std::vector<float> stereoInput) {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockFrames / rate / speed));
    m_thread = std::thread([this, engine, period, blockFrames, in = std::move(stereoInput)] {
        AudioBufferList input{
            1, {{2, uint32_t(in.size() * sizeof(float)), const_cast<float*>(in.data())}}};
        const bool hasInput = in.size() >= size_t(2) * blockFrames;
        auto next = std::chrono::steady_clock::now();
        while (m_running.load()) {
            kr_process(engine, hasInput ? &input : nullptr, nullptr, blockFrames);
            m_cycles.fetch_add(1);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

EngineDriver::~EngineDriver() {
    stop();
}

void EngineDriver::stop() {
    m_running.store(false);
    if (m_thread.joinable()) m_thread.join();
}

void EngineDriver::waitCycles(uint64_t n) const {
    const uint64_t target = cycles() + n;
    spinUntil([&] { return cycles() >= target; });
}

bool spinUntil(const std::function<bool()>& pred, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void writeAudio(const QString& path, RecordFormat format, const Audio& audio) {
    AudioFileWriter writer(path, format, audio.rate, audio.channels);
    writer.write(audio.samples.data(), static_cast<int>(audio.frames()));
    writer.close();
}

Audio readAudio(const QString& path, double rate) {
    AudioFileReader reader(path, rate);
    Audio audio;
    audio.channels = reader.channels();
    audio.rate = rate;
    std::vector<float> block(4096 * 2);
    for (;;) {
        const int got = reader.read(block.data(), 4096);
        if (got == 0) break;
        audio.samples.insert(audio.samples.end(), block.begin(),
                             block.begin() + got * audio.channels);
    }
    return audio;
}

Audio tone(double rate, int channels, double seconds, double hz, double amplitude) {
    Audio audio{channels, rate, {}};
    const auto frames = static_cast<int64_t>(seconds * rate);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c) audio.samples.push_back(v);
    }
    return audio;
}

Audio noise16(double rate, int channels, int64_t frames, uint32_t seed) {
    Audio audio{channels, rate, {}};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-30000, 30000);
    for (int64_t i = 0; i < frames * channels; ++i) {
        int v = value(random);
        if (v == 0) v = 1; // no silent frames, so that gaps can be told apart
        audio.samples.push_back(static_cast<float>(v) / 32768.0f);
    }
    return audio;
}

ToneMeasure measureTone(const Audio& audio, int channel) {
    ToneMeasure m;
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i < audio.frames(); ++i) {
        const float v = audio.at(i, channel);
        m.peak = std::max(m.peak, static_cast<double>(std::fabs(v)));
        if (std::fabs(v) > 0.05f) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0 || last <= first) return m;
    int crossings = 0;
    for (int64_t i = first + 1; i <= last; ++i)
        if (audio.at(i - 1, channel) < 0 && audio.at(i, channel) >= 0) ++crossings;
    m.seconds = static_cast<double>(last - first) / audio.rate;
    m.hz = crossings / m.seconds;
    const int64_t quarter = (last - first) / 4;
    double sum = 0;
    for (int64_t i = first + quarter; i < last - quarter; ++i)
        sum += static_cast<double>(audio.at(i, channel)) * audio.at(i, channel);
    m.rms = std::sqrt(sum / static_cast<double>(std::max<int64_t>(1, last - first - 2 * quarter)));
    return m;
}

std::optional<QString> runProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool ffmpegTone(const QString& path, int rate, int channels, double seconds,
                const QStringList& outputArgs) {
    QProcess process;
    const QString source =
        QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
    // The same tone on every channel, at full level.
    QString pan = channels == 1   ? QStringLiteral("mono")
                  : channels == 2 ? QStringLiteral("stereo")
                                  : QStringLiteral("5.1");
    for (int c = 0; c < channels; ++c) pan += QStringLiteral("|c%1=c0").arg(c);
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", source, "-af", "pan=" + pan};
    args << outputArgs << path;
    process.setProcessEnvironment(childEnvironment());
    process.start(QStringLiteral("ffmpeg"), args);
    return process.waitForFinished(120000) && process.exitCode() == 0 && QFile::exists(path);
}

} // namespace mt

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer, so its internal locks are invisible to
// it and three of its own hand-overs look like races: the event dispatcher's
// wake-up descriptor, created on the woken thread and written by others; a
// queued call's event, made by the sender and freed by the receiver; and
// QThread's wait condition, destroyed after the finished thread signalled it.
// The names are Qt's own leaves, which no stack of ours passes through on the
// way to shared data, so our own hand-overs are still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QEventDispatcherUNIX::wakeUp\n"
           "race:QMetaMethod::invoke\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
#endif
