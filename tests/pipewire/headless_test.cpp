// `korbelin --headless` in the private session, driven as a user would: a
// saved state, real clients playing into and recording from the virtual
// devices, a source appearing later, and SIGTERM.
#include "tests/child_environment.h"
#include "tests/pipewire/pw_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <csignal>

namespace {

const QString kLateSource = QStringLiteral("korbelin_test_late_source");

// The saved document: strip 3 (the virtual input) to B1 alone, strip 1 on a
// source that does not exist yet, the loopback off.
QByteArray savedState(bool muteStrip3) {
    QJsonArray strips;
    for (int i = 0; i < 7; ++i) {
        QJsonObject s{{"name", QStringLiteral("Sáv %1").arg(i + 1)},
                      {"channelLeft", 0},
                      {"channelRight", 1},
                      {"gainDb", 0},
                      {"pan", 0},
                      {"eqLow", 0},
                      {"eqMid", 0},
                      {"eqHigh", 0},
                      {"comp", 0},
                      {"gate", 0},
                      {"mute", i == 3 && muteStrip3},
                      {"solo", false},
                      {"mono", false},
                      {"routes", QJsonArray{false, false, false, i == 3, false}}};
        if (i == 1) s["deviceUID"] = kLateSource;
        if (i == 6) s["loopSource"] = "off";
        strips.append(s);
    }
    QJsonArray buses;
    for (int b = 0; b < 5; ++b)
        buses.append(
            QJsonObject{{"channelLeft", 0}, {"gainDb", 0}, {"mute", false}, {"mono", false}});
    const QJsonObject doc{{"strips", strips},    {"buses", buses},    {"sampleRate", 48000},
                          {"bufferFrames", 512}, {"recordSource", 3}, {"recordFormat", "wav24"}};
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

// The mixer keeps its state in a file beside its preferences.
QString stateFile() {
    const QSettings preferences(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
    return QFileInfo(preferences.fileName()).absolutePath() + QStringLiteral("/mixer-state.json");
}

QByteArray readStateFile() {
    QFile file(stateFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The headless mixer as a child process; its standard error is kept line by line.
class Headless {
public:
    explicit Headless(const QProcessEnvironment& environment = childEnvironment()) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_text += QString::fromUtf8(m_process.readAllStandardError()); });
        const QString binary =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/korbelin");
        m_process.start(binary, {QStringLiteral("--headless")});
        m_process.waitForStarted(5000);
    }
    ~Headless() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& line : m_text.split(QLatin1Char('\n')))
            if (line.startsWith(prefix)) ++n;
        return n;
    }
    // Sends SIGTERM and waits for the exit status (-1 when it hangs or crashes).
    int terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        PipeWireTest::waitFor(20, [&] { return m_process.state() == QProcess::NotRunning; });
        if (m_process.state() != QProcess::NotRunning ||
            m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    const QString& text() const { return m_text; }

private:
    QProcess m_process;
    QString m_text;
};

// korbelinctl against the mixer on the session's bus: its status and output.
struct CtlRun {
    int status = -1;
    QString out;
};
CtlRun ctl(const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/korbelinctl"),
                  args);
    if (!process.waitForFinished(30000)) return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// Whether the node's first output port is linked to a port of `target`, as
// pw-link lists it.
bool linkedTo(const QString& node, const QString& target) {
    const QStringList lines =
        QString::fromUtf8(runTool(QStringLiteral("pw-link"), {QStringLiteral("-l")}))
            .split(QLatin1Char('\n'));
    bool inside = false;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1Char(' ')))
            inside = line == node + QStringLiteral(":output_FL");
        else if (inside && line.contains(QStringLiteral("|-> ") + target + QLatin1Char(':')))
            return true;
    }
    return false;
}

const QString kRunning = QStringLiteral("korbelin: engine running");
const QString kStarting = QStringLiteral("korbelin: engine starting");

class HeadlessTest : public PipeWireTest {
protected:
    static void writeState(bool muteStrip3) {
        QDir().mkpath(QFileInfo(stateFile()).absolutePath());
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(savedState(muteStrip3)), savedState(muteStrip3).size());
    }
    void start(bool muteStrip3) {
        writeState(muteStrip3);
        m_mixer = std::make_unique<Headless>();
        ASSERT_TRUE(waitFor(20, [&] { return m_mixer->count(kRunning) > 0; }))
            << m_mixer->text().toStdString();
    }
    bool engineNodeExists() const {
        return runTool(QStringLiteral("pw-dump"), {}).contains("hu.korbelin.engine.");
    }
    std::unique_ptr<Headless> m_mixer;
};

TEST_F(HeadlessTest, ToneThroughStrip3ArrivesOnB1AndShutdownCleansUp) {
    start(false);
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    auto tone = play(toneFile(440, 0.25, 30), QStringLiteral("Korbelin_Input"));
    std::string report;
    EXPECT_TRUE(hears(b1, {{{440, 0.25}}}, {{{440, 0.25}}}, 15, &report)) << report;

    // A source named like strip 1's saved device: exactly one more start.
    const int startsBefore = m_mixer->count(kStarting);
    auto late = std::make_unique<Client>(
        QStringLiteral("pw-loopback"),
        QStringList{"--playback-props",
                    "media.class=Audio/Source node.name=" + kLateSource + " node.description=Late",
                    "--capture-props", "node.autoconnect=false"});
    ASSERT_TRUE(waitFor(15, [&] {
        return m_mixer->text().contains(QStringLiteral("connected: ")) &&
               m_mixer->count(kStarting) > startsBefore &&
               m_mixer->text().section(kStarting, -1).contains(QStringLiteral("Late"));
    })) << m_mixer->text().toStdString();
    runFor(1.5); // longer than the rebuild delay: a second start would show by now
    EXPECT_EQ(m_mixer->count(kStarting), startsBefore + 1) << m_mixer->text().toStdString();

    tone.reset();
    QFile::remove(stateFile());
    EXPECT_EQ(m_mixer->terminate(), 0) << m_mixer->text().toStdString();
    EXPECT_TRUE(waitFor(10, [&] { return !engineNodeExists(); }));
    EXPECT_TRUE(readStateFile().contains("\"strips\""));
}

// An application sent to Korbelin Input from korbelinctl is heard through
// strip 3 on B1; sent back to the default output, it plays there again.
TEST_F(HeadlessTest, AnApplicationSentToKorbelinInputIsHeardOnB1UntilSentBack) {
    start(false);
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    const QString name = QStringLiteral("Korbelin próbahang");
    auto tone = std::make_unique<Client>(
        QStringLiteral("pw-play"),
        QStringList{QStringLiteral("-P"), QStringLiteral("{ application.name = \"%1\" }").arg(name),
                    toneFile(440, 0.25, 60)});
    ASSERT_TRUE(waitFor(15, [&] { return ctl({"apps"}).out.contains(name + "\tdefault\t"); }))
        << ctl({"apps"}).out.toStdString();
    std::string report;
    EXPECT_TRUE(hears(b1, {}, {}, 15, &report)) << report;

    EXPECT_EQ(ctl({"app", "korbelin PRÓBAHANG", "output", "Korbelin_Input"}).status, 0);
    EXPECT_TRUE(hears(b1, {{{440, 0.25}}}, {{{440, 0.25}}}, 15, &report)) << report;
    const QString listed = ctl({"apps"}).out;
    EXPECT_TRUE(listed.contains(name + "\tKorbelin_Input\tKorbelin Input\tszól"))
        << listed.toStdString();

    EXPECT_EQ(ctl({"app", name, "output", "default"}).status, 0);
    EXPECT_TRUE(waitFor(10, [&] {
        return linkedTo(QStringLiteral("pw-play"), QStringLiteral("korbelin_test_speakers")) &&
               !linkedTo(QStringLiteral("pw-play"), QStringLiteral("Korbelin_Input"));
    })) << runTool(QStringLiteral("pw-link"), {QStringLiteral("-l")}).toStdString();
    EXPECT_TRUE(hears(b1, {}, {}, 15, &report)) << report;
    EXPECT_TRUE(ctl({"apps"}).out.contains(name + "\tdefault\t"));
    tone.reset();
    EXPECT_EQ(m_mixer->terminate(), 0) << m_mixer->text().toStdString();
}

// Where the mixer sends an application is the session manager's memory of
// it, as a move in pavucontrol is: the application's next stream plays
// there too, until it is sent back to the default output.
TEST_F(HeadlessTest, AnApplicationsNextStreamPlaysWhereItWasSent) {
    if (qgetenv("KORBELIN_SESSION_REMEMBERS_STREAMS") != "1")
        GTEST_SKIP() << "this session forgets where streams played; 30-pipewire.sh runs this "
                        "test in one that remembers";
    start(false);
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    const QString name = QStringLiteral("Korbelin emlékező");
    const QString file = toneFile(440, 0.25, 60);
    auto player = [&] {
        return std::make_unique<Client>(
            QStringLiteral("pw-play"),
            QStringList{QStringLiteral("-P"),
                        QStringLiteral("{ application.name = \"%1\" }").arg(name), file});
    };
    auto linked = [](const QString& target) {
        return waitFor(10, [&] { return linkedTo(QStringLiteral("pw-play"), target); });
    };
    auto tone = player();
    ASSERT_TRUE(waitFor(15, [&] { return ctl({"apps"}).out.contains(name + "\tdefault\t"); }))
        << ctl({"apps"}).out.toStdString();
    ASSERT_EQ(ctl({"app", name, "output", "Korbelin_Input"}).status, 0);
    EXPECT_TRUE(linked(QStringLiteral("Korbelin_Input")));
    tone.reset();
    ASSERT_TRUE(waitFor(10, [&] { return !ctl({"apps"}).out.contains(name); }));

    tone = player();
    EXPECT_TRUE(linked(QStringLiteral("Korbelin_Input")))
        << runTool(QStringLiteral("pw-link"), {QStringLiteral("-l")}).toStdString();
    std::string report;
    EXPECT_TRUE(hears(b1, {{{440, 0.25}}}, {{{440, 0.25}}}, 15, &report)) << report;

    // Sent back, the memory is cleared: the next stream plays on the default.
    ASSERT_EQ(ctl({"app", name, "output", "default"}).status, 0);
    EXPECT_TRUE(linked(QStringLiteral("korbelin_test_speakers")));
    tone.reset();
    ASSERT_TRUE(waitFor(10, [&] { return !ctl({"apps"}).out.contains(name); }));
    tone = player();
    EXPECT_TRUE(linked(QStringLiteral("korbelin_test_speakers")));
    runFor(1); // a late restore would have moved it by now
    EXPECT_FALSE(linkedTo(QStringLiteral("pw-play"), QStringLiteral("Korbelin_Input")))
        << runTool(QStringLiteral("pw-link"), {QStringLiteral("-l")}).toStdString();
    tone.reset();
    EXPECT_EQ(m_mixer->terminate(), 0) << m_mixer->text().toStdString();
}

TEST_F(HeadlessTest, MutedStrip3GivesSilenceOnB1) {
    start(true);
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    auto tone = play(toneFile(440, 0.25, 30), QStringLiteral("Korbelin_Input"));
    std::string report;
    // Wait until B1 has delivered a few seconds, then it must be silent.
    ASSERT_TRUE(waitFor(15, [&] { return b1.frames() > 3 * 48000; }));
    EXPECT_TRUE(hears(b1, {}, {}, 5, &report)) << report;
    EXPECT_EQ(m_mixer->terminate(), 0);
}

TEST_F(HeadlessTest, AStandInRunMovesOntoPipeWireWhenItsServerComes) {
    // The server is reached through a socket path that nothing answers on yet.
    const QString late = tempPath(QStringLiteral("late-pipewire-0"));
    QProcessEnvironment environment = childEnvironment();
    environment.remove(QStringLiteral("KORBELIN_AUDIO"));
    environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), late);
    writeState(false);
    Headless mixer(environment);
    ASSERT_TRUE(waitFor(20, [&] {
        return mixer.count(kRunning) > 0 &&
               mixer.text().contains(QStringLiteral("Nem fut PipeWire"));
    })) << mixer.text().toStdString();
    EXPECT_FALSE(engineNodeExists());

    // The server comes: the mixer shuts down and starts again onto it.
    const QString server =
        QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/pipewire-0");
    ASSERT_TRUE(QFile::link(server, late));
    ASSERT_TRUE(waitFor(20, [&] { return engineNodeExists(); })) << mixer.text().toStdString();
    const QString after = mixer.text().section(
        QStringLiteral("korbelin: PipeWire answers now; restarting onto it"), 1);
    EXPECT_FALSE(after.isEmpty()) << mixer.text().toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("korbelin: stopped, state saved")));
    // The stand-in's devices never became the saved choice.
    EXPECT_FALSE(readStateFile().contains("null.")) << readStateFile().toStdString();
    EXPECT_TRUE(readStateFile().contains(kLateSource.toUtf8()));
    EXPECT_TRUE(after.contains(QStringLiteral("korbelin: headless mixer starting")));
    EXPECT_FALSE(after.contains(QStringLiteral("Nem fut PipeWire")));

    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    auto tone = play(toneFile(440, 0.25, 30), QStringLiteral("Korbelin_Input"));
    std::string report;
    EXPECT_TRUE(hears(b1, {{{440, 0.25}}}, {{{440, 0.25}}}, 15, &report)) << report;
    tone.reset();
    EXPECT_EQ(mixer.terminate(), 0) << mixer.text().toStdString();
}

} // namespace
