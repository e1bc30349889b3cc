#include "pw_session.h"

#include "audio/hal/pipewire/pipewire_system.h"
#include "audio/run_loop.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstdlib>

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "korbelin_pipewire_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

QTemporaryDir& tempDir() {
    static QTemporaryDir dir;
    return dir;
}

} // namespace

void PipeWireTest::SetUpTestSuite() {
    // Before the first use of the audio system: these tests are about the
    // PipeWire backend, whatever the test runner's environment says.
    if (!sessionDir().isEmpty()) qputenv("KORBELIN_AUDIO", "pipewire");
    app();
}

void PipeWireTest::SetUp() {
    if (sessionDir().isEmpty())
        GTEST_SKIP() << "no private PipeWire session (run through scripts/pipewire-session)";
    if (!hal::pipewireServerAnswers()) GTEST_SKIP() << "the PipeWire session does not answer";
    ASSERT_EQ(sys().backendName(), QStringLiteral("pipewire"));
}

QString PipeWireTest::sessionDir() {
    return qEnvironmentVariable("KORBELIN_PIPEWIRE_SESSION");
}

bool PipeWireTest::waitFor(double seconds, const std::function<bool()>& done) {
    return RunLoop::waitUntil(seconds, 0.02, done);
}

void PipeWireTest::runFor(double seconds) {
    RunLoop::runFor(seconds);
}

QString PipeWireTest::tempPath(const QString& name) {
    return tempDir().filePath(name);
}

Client::Client(const QString& program, const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
}

Client::~Client() {
    stop();
}

void Client::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(m_process.processId()), SIGINT);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(15000);
    return p.readAllStandardOutput();
}

QString toneFile(double hz, double amplitude, double seconds) {
    const QString path = PipeWireTest::tempPath(
        QStringLiteral("tone-%1-%2-%3.wav").arg(hz).arg(amplitude).arg(seconds));
    if (QFile::exists(path)) return path;
    // Both channels written out: an upmix by ffmpeg would lower the level.
    const QString wave = QStringLiteral("%1*sin(2*PI*%2*t)").arg(amplitude).arg(hz);
    const QString expr = QStringLiteral("aevalsrc=%1|%1:s=48000:d=%2").arg(wave).arg(seconds);
    runTool(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", expr, "-c:a", "pcm_f32le", path});
    return path;
}

std::unique_ptr<Client> play(const QString& file, const QString& target, const QStringList& extra) {
    QStringList args{"--target", target};
    args << extra << file;
    return std::make_unique<Client>(QStringLiteral("pw-play"), args);
}

Signal record(const QString& target, double seconds, const QStringList& extra) {
    static int count = 0;
    const QString path = PipeWireTest::tempPath(QStringLiteral("rec-%1.wav").arg(++count));
    QStringList args{"--target", target, "--rate", "48000", "--channels", "2", "--format", "f32"};
    args << extra << path;
    {
        Client recorder(QStringLiteral("pw-record"), args);
        PipeWireTest::runFor(seconds);
    }
    return measure(path);
}

Signal measure(const QString& wavFile) {
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-i", wavFile, "-af", "pan=mono|c0=c0", "-f",
                                    "f32le", "-c:a", "pcm_f32le", "-ar", "48000", "-"});
    const auto* x = reinterpret_cast<const float*>(raw.constData());
    const size_t n = size_t(raw.size()) / sizeof(float);
    // The steady part: from 0.2 s after the first sample above the noise
    // floor to 0.2 s before the last one.
    constexpr float kFloor = 0.01f;
    constexpr size_t kEdge = 48000 / 5;
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > kFloor) {
            first = std::min(first, i);
            last = i;
        }
    Signal s;
    s.recorded = double(n) / 48000.0;
    if (first >= n || last < first + 3 * kEdge) return s;
    s.seconds = double(last - first) / 48000.0;
    first += kEdge;
    last -= kEdge;
    double sum = 0;
    size_t crossings = 0;
    for (size_t i = first; i < last; ++i) {
        sum += double(x[i]) * x[i];
        if ((x[i] >= 0) != (x[i + 1] >= 0)) ++crossings;
    }
    const double span = double(last - first) / 48000.0;
    s.frequency = double(crossings) / 2.0 / span;
    s.amplitude = std::sqrt(2.0 * sum / double(last - first));
    return s;
}
