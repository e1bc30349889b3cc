/*
 * Supplies the PipeWire tests with sound and MIDI files, child processes, and a judgement of what
 * was recorded. Players, recorders and the tone program run as separate processes, each owned by
 * an object whose destructor ends it. A recorder's output is cut into records by read() as the Qt
 * event loop delivers it, and is added to a growing capture that hears() polls through waitFor();
 * code that blocks the loop also holds up the recording. SetUpTestSuite comes first, since it
 * chooses the backend and creates the application object.
 */
#include "pw_session.h"

#include "audio/hal/pipewire/pipewire_system.h"
#include "audio/run_loop.h"
#include "tests/audio/float_wav.h"
#include "tests/pipewire/capture_records.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// QCoreApplication keeps references to argc and argv, so they are static like the instance and
// outlive the first call.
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
    // The environment is checked before the server is asked, and sys() is reached only once both
    // checks pass; a skip returns from SetUp at once.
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

// The same name gives the same path for the whole program, so tests that need different contents
// must use different names.
QString PipeWireTest::tempPath(const QString& name) {
    return tempDir().filePath(name);
}

QString midiFile(const QString& name, const std::vector<std::array<uint8_t, 3>>& messages) {
    QByteArray track;
    for (size_t i = 0; i < messages.size(); ++i) {
        // Both values are below 128, so each fits the single byte of a MIDI variable-length delta
        // time: 24 / 96 * 0.5 s = 0.125 s between messages, and none before the first.
        track.append(char(i == 0 ? 0 : 24)); // ticks since the last: 96 to a beat of 0.5 s
        for (uint8_t b : messages[i]) track.append(char(b));
    }
    track.append(QByteArray::fromHex("00ff2f00")); // end of track
    // The header holds its length 6, format 0, one track and 0x60 = 96 ticks to a beat.
    QByteArray smf = QByteArray("MThd") + QByteArray::fromHex("00000006000000010060") + "MTrk";
    const auto size = uint32_t(track.size());
    // The track length is big-endian and counts the end marker: two messages give 2 * 4 + 4 = 12,
    // written 00 00 00 0c.
    for (int shift : {24, 16, 8, 0}) smf.append(char((size >> shift) & 0xff));
    smf.append(track);
    const QString path = PipeWireTest::tempPath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(smf) == smf.size());
    return path;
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
    // A process that is not running has id 0, and kill() with 0 would signal the test program's
    // own process group.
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
    // After 15 seconds the wait gives up and whatever was printed so far is returned; p's
    // destructor then kills the program.
    p.waitForFinished(15000);
    return p.readAllStandardOutput();
}

namespace {

// A stereo WAV of two sines. Written here, complete or absent: a file cut
// short would play as a silence that looks like a routing fault.
QString sineFile(const QString& name, double leftHz, double rightHz, double amplitude,
                 double seconds) {
    const QString path = PipeWireTest::tempPath(name);
    // The name alone decides reuse, so callers must put every parameter that shapes the sound into
    // it.
    if (QFile::exists(path)) return path;
    constexpr int kRate = 48000;
    const auto frames = size_t(seconds * kRate);
    // Left and right samples alternate: 30 s is 1,440,000 frames, or 2,880,000 floats.
    std::vector<float> x(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        x[2 * i] = float(amplitude * std::sin(2 * M_PI * leftHz * t));
        x[2 * i + 1] = float(amplitude * std::sin(2 * M_PI * rightHz * t));
    }
    if (!testsound::writeFloatWav(path, x, 2, kRate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

} // namespace

QString toneFile(double hz, double amplitude, double seconds) {
    return sineFile(QStringLiteral("tone-%1-%2-%3.wav").arg(hz).arg(amplitude).arg(seconds), hz, hz,
                    amplitude, seconds);
}

// The caller must keep the returned Client for as long as the sound is needed, because destroying
// it stops the player.
std::unique_ptr<Client> play(const QString& file, const QString& target, const QStringList& extra) {
    QStringList args{"--target", target};
    args << extra << file;
    return std::make_unique<Client>(QStringLiteral("pw-play"), args);
}

QString stereoToneFile(double leftHz, double rightHz, double amplitude, double seconds) {
    return sineFile(
        QStringLiteral("tone-%1-%2-%3-%4.wav").arg(leftHz).arg(rightHz).arg(amplitude).arg(seconds),
        leftHz, rightHz, amplitude, seconds);
}

StreamRecorder::StreamRecorder(const QString& target, const QStringList& extra) {
    static int count = 0;
    const QString name =
        QString::fromLatin1(capture::kNodePrefix) +
        QStringLiteral("%1.%2").arg(QCoreApplication::applicationPid()).arg(++count);
    QStringList args{"--target", target, "--name", name};
    // The path under test, besides the driver and this recorder: Korbelin's
    // engine, taps and virtual devices, the test's players and microphone.
    for (const char* prefix : {"hu.korbelin", "korbelin", "Korbelin", "pw-play"})
        args << "--path" << QString::fromLatin1(prefix);
    args << extra;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Connected before the start so that no output goes unannounced.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process.start(QStringLiteral(KORBELIN_CAPTURE_APP), args);
    m_process.waitForStarted(5000);
}

StreamRecorder::~StreamRecorder() {
    // The capture and the pending bytes are destroyed before m_process, so read() must not be
    // triggered from here on.
    m_process.disconnect();
    if (m_process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(m_process.processId()), SIGINT);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

// Turns the byte stream into records. Pipe reads end anywhere, so an incomplete header or payload
// stays in m_pending until a later call completes it; records of another kind, or too short for
// their header, are stepped over by their length.
void StreamRecorder::read() {
    m_pending += m_process.readAllStandardOutput();
    qsizetype at = 0;
    capture::RecordHeader r;
    while (m_pending.size() - at >= qsizetype(sizeof r)) {
        std::memcpy(&r, m_pending.constData() + at, sizeof r);
        if (m_pending.size() - at < qsizetype(sizeof r + r.bytes)) break;
        const char* payload = m_pending.constData() + at + sizeof r;
        if (r.kind == capture::kAudio && r.bytes >= sizeof(capture::AudioHeader)) {
            capture::AudioHeader h;
            std::memcpy(&h, payload, sizeof h);
            std::vector<float> x(size_t(h.frames) * 2);
            // The copy is bounded by both the buffer and the payload: 512 frames make 1024 floats
            // or 4096 bytes, and if fewer arrive the rest stays zero.
            std::memcpy(x.data(), payload + sizeof h,
                        std::min<size_t>(x.size() * sizeof(float), r.bytes - sizeof h));
            m_capture.append(h.clock, int64_t(h.position), h.duration, x.data(), h.frames);
        } else if (r.kind == capture::kCycle && r.bytes >= sizeof(capture::CycleHeader)) {
            capture::CycleHeader h;
            std::memcpy(&h, payload, sizeof h);
            const std::string what(payload + sizeof h, r.bytes - sizeof h);
            // An empty string reports a cycle without an xrun; a flagged cycle with no text is
            // given "xrun" so that it cannot pass for one.
            m_capture.profiled(h.clock, int64_t(h.position), h.duration,
                               h.flags ? (what.empty() ? std::string("xrun") : what)
                                       : std::string());
        }
        at += qsizetype(sizeof r + r.bytes);
    }
    m_pending.remove(0, at);
}

namespace {

// The recording has reached `to` on the timeline of `from`, or gone on to
// another timeline, where it never will.
bool spanRecorded(const verdict::Capture& c, verdict::Place from, int64_t to) {
    // Needs at least one run, which holds because `from` is a place where a block has already
    // passed.
    const verdict::Run& last = c.runs.back();
    return last.timeline != c.runs[from.run].timeline || last.end() >= to;
}

} // namespace

namespace {
constexpr int kSettleBlocks = 15;
} // namespace

bool hears(const StreamRecorder& recorder, const Expected& left, const Expected& right,
           double seconds, std::string* report) {
    // A reference, not a copy: read() keeps extending this capture while the waits below turn the
    // event loop.
    const verdict::Capture& c = recorder.capture();
    // Only what arrives from now on: the routing was something else before.
    verdict::Search look;
    look.next = verdict::endOf(c);
    // Settled: kSettleBlocks passing blocks in a row. A rebuilt route (new
    // links, a new quantum) takes a moment to run steadily; the span judged
    // after it gets no such allowance.
    int inRow = 0;
    verdict::Place previous;
    PipeWireTest::waitFor(seconds, [&] {
        // One poll works through all passing blocks already recorded, and leaves when none is
        // found, with look.next kept so the next poll resumes there.
        for (;;) {
            const verdict::Search found = verdict::firstPass(c, look.next, left, right);
            if (!found.last.empty()) look.last = found.last;
            if (!found.passedAt) {
                look.next = found.next;
                return false;
            }
            // Blocks count as consecutive only within one run and exactly kBlock apart. After a
            // gap the count restarts at 1, not 0, since the block just found passed: passes at p,
            // p + kBlock and p + 3 * kBlock count 1, 2, 1.
            const bool follows = inRow > 0 && found.passedAt->run == previous.run &&
                                 found.passedAt->position == previous.position + verdict::kBlock;
            inRow = follows ? inRow + 1 : 1;
            previous = *found.passedAt;
            look.next = *found.passedAt;
            if (inRow >= kSettleBlocks) {
                look.passedAt = found.passedAt;
                return true;
            }
        }
    });
    if (!look.passedAt) {
        if (report)
            *report = "no block passed in " + std::to_string(int(seconds)) + " s; the last " +
                      (look.last.empty() ? std::string("(none recorded)") : look.last) +
                      "\nlinks in the graph:\n" +
                      runTool(QStringLiteral("pw-link"), {QStringLiteral("-l")}).toStdString();
        return false;
    }
    // The span recorded, and the profiler's word on a cycle beyond it.
    const int64_t to = look.passedAt->position + verdict::kSpan;
    // The result is not checked: if time runs out, judgeSpan still judges what was recorded. The
    // profile must reach one cycle past the end because an xrun that close can still excuse a
    // block.
    PipeWireTest::waitFor(double(verdict::kSpan) / verdict::kRate + 10, [&] {
        return spanRecorded(c, *look.passedAt, to) && c.profiledUntil >= to + c.cycle;
    });
    const verdict::Verdict v = verdict::judgeSpan(c, *look.passedAt, verdict::kSpan, left, right);
    if (report) *report = v.report;
    return v.ok;
}

// Does not wait, so the recorder must already have been running for long enough, for instance
// while hears() listened to another one.
bool silentThroughout(const StreamRecorder& recorder, std::string* report) {
    const verdict::Verdict v = verdict::judgeAll(recorder.capture(), {}, {});
    if (report) *report = v.report;
    return v.ok;
}

ToneApp::ToneApp() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KORBELIN_TONE_APP), {});
    m_process.waitForStarted(5000);
    // Loops because output may arrive in pieces short of a line; it also ends when nothing comes
    // for 10 s or the program exits.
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

// The final newline is added here, so several commands need newlines only between them. Waiting
// for the write sends them without the event loop having to run.
void ToneApp::send(const QString& commands) {
    m_process.write((commands + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(5000);
}
