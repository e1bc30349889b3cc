#include "pw_session.h"

#include "audio/hal/pipewire/pipewire_system.h"
#include "audio/run_loop.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>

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

QString stereoToneFile(double leftHz, double rightHz, double amplitude, double seconds) {
    const QString path = PipeWireTest::tempPath(QStringLiteral("tone-%1-%2-%3-%4.wav")
                                                    .arg(leftHz)
                                                    .arg(rightHz)
                                                    .arg(amplitude)
                                                    .arg(seconds));
    if (QFile::exists(path)) return path;
    const QString expr = QStringLiteral("aevalsrc=%1*sin(2*PI*%2*t)|%1*sin(2*PI*%3*t):s=48000:d=%4")
                             .arg(amplitude)
                             .arg(leftHz)
                             .arg(rightHz)
                             .arg(seconds);
    runTool(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", expr, "-c:a", "pcm_f32le", path});
    return path;
}

StreamRecorder::StreamRecorder(const QString& target, const QStringList& extra) {
    QStringList args{"--target", target, "--rate", "48000", "--channels", "2", "--format", "f32"};
    args << extra << "-";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        m_partial += m_process.readAllStandardOutput();
        const qsizetype whole = m_partial.size() / qsizetype(sizeof(float));
        const auto* x = reinterpret_cast<const float*>(m_partial.constData());
        m_samples.insert(m_samples.end(), x, x + whole);
        m_partial.remove(0, whole * qsizetype(sizeof(float)));
    });
    m_process.start(QStringLiteral("pw-record"), args);
    m_process.waitForStarted(5000);
}

StreamRecorder::~StreamRecorder() {
    m_process.disconnect();
    if (m_process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(m_process.processId()), SIGINT);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

StreamRecorder::Stereo StreamRecorder::last(size_t count) const {
    const size_t total = frames();
    count = std::min(count, total);
    Stereo out;
    out.left.reserve(count);
    out.right.reserve(count);
    for (size_t i = total - count; i < total; ++i) {
        out.left.push_back(m_samples[2 * i]);
        out.right.push_back(m_samples[2 * i + 1]);
    }
    return out;
}

float peak(const std::vector<float>& channel) {
    float p = 0;
    for (float x : channel) p = std::max(p, std::fabs(x));
    return p;
}

namespace {

constexpr size_t kWindow = 24000; // half a second: whole cycles of any even frequency

// Amplitude of the component at `hz` (projection on sine and cosine).
double toneAmplitude(const std::vector<float>& x, double hz) {
    double re = 0, im = 0;
    const double w = 2 * M_PI * hz / 48000.0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(w * double(i));
        im += x[i] * std::sin(w * double(i));
    }
    return 2 * std::hypot(re, im) / double(x.size());
}

} // namespace

bool matches(const std::vector<float>& x, const Expected& expected, std::string* report) {
    std::ostringstream out;
    if (x.size() < kWindow) {
        if (report) *report = "not enough recorded";
        return false;
    }
    double meanSquare = 0;
    for (float v : x) meanSquare += double(v) * v;
    meanSquare /= double(x.size());
    bool ok = true;
    double explained = 0;
    for (const auto& [hz, amplitude] : expected.tones) {
        const double a = toneAmplitude(x, hz);
        explained += a * a / 2;
        const double db = 20 * std::log10(std::max(a, 1e-9) / amplitude);
        out << hz << " Hz at " << a << " (" << db << " dB); ";
        ok = ok && std::fabs(db) <= 1.0;
    }
    const double rest = std::sqrt(2 * std::max(0.0, meanSquare - explained));
    out << "rest " << rest;
    ok = ok && rest <= (expected.tones.empty() ? 0.001 : 0.015);
    if (report) *report = out.str();
    return ok;
}

bool hears(const StreamRecorder& recorder, const Expected& left, const Expected& right,
           double seconds, std::string* report) {
    std::string l, r;
    const bool heard = PipeWireTest::waitFor(seconds, [&] {
        const StreamRecorder::Stereo s = recorder.last(kWindow);
        const bool both = matches(s.left, left, &l) && matches(s.right, right, &r);
        return both;
    });
    // The last look again, so that both sides are reported.
    const StreamRecorder::Stereo s = recorder.last(kWindow);
    matches(s.left, left, &l);
    matches(s.right, right, &r);
    if (report) *report = "left: " + l + "; right: " + r;
    return heard;
}

ToneApp::ToneApp() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KORBELIN_TONE_APP), {});
    m_process.waitForStarted(5000);
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    m_process.readLine(); // "ready"
}

ToneApp::~ToneApp() {
    send(QStringLiteral("quit"));
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void ToneApp::send(const QString& commands) {
    m_process.write((commands + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(5000);
}
