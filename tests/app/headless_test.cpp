// `korbelin --headless` on the null audio system: the command line that
// selects it, the lines it writes, and a clean, saving exit on a signal.
#include "app/command_line.h"
#include "tests/child_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList args(std::initializer_list<const char*> list) {
    QStringList out{QStringLiteral("korbelin")};
    for (const char* a : list) out << QString::fromLatin1(a);
    return out;
}

TEST(HeadlessCommandLineTest, SelfTestsComeFirst) {
    EXPECT_EQ(parseCommandLine(args({"--headless"})).action, Command::Action::headless);
    EXPECT_EQ(parseCommandLine(args({"--snapshot", "x.png", "--headless"})).action,
              Command::Action::headless);
    EXPECT_EQ(parseCommandLine(args({"--headless", "--selftest-loop"})).action,
              Command::Action::loopTest);
    EXPECT_EQ(parseCommandLine(args({"--headless=1"})).action, Command::Action::desktop);
}

// Runs the program until its standard error holds `until`, then signals it.
struct HeadlessRun {
    int status = -1;
    QString errors;
};

// Starts korbelin with its settings, data and runtime folders under `home`,
// with a window on the offscreen platform or headless.
void start(QProcess& p, const QString& home, bool window, bool automaticAudio = false,
           const QString& hold = {}) {
    QProcessEnvironment env = childEnvironment();
    if (!hold.isEmpty()) env.insert(QStringLiteral("KORBELIN_TEST_HOLD_START"), hold);
    if (window) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KORBELIN_STARTUP_TRACE"), QStringLiteral("1"));
    }
    env.insert(QStringLiteral("KORBELIN_AUDIO"), QStringLiteral("null"));
    if (automaticAudio) {
        // No PipeWire server in the runtime folder: the stand-in runs.
        env.remove(QStringLiteral("KORBELIN_AUDIO"));
        env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    }
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // A runtime folder of its own: one Korbelin runs per runtime folder, and
    // the cases may run side by side or beside the developer's own mixer.
    const QString runtime = home + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORBELIN_BINARY),
            window ? QStringList() : QStringList{QStringLiteral("--headless")});
}

// Sends `signal` and waits for the exit; a process that does not end is
// killed and reported with status -1.
HeadlessRun finish(QProcess& p, HeadlessRun run, int signal) {
    ::kill(pid_t(p.processId()), signal);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.errors += QString::fromUtf8(p.readAllStandardError());
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

HeadlessRun runUntil(const QString& home, const QString& until, int signal, bool window = false,
                     bool automaticAudio = false) {
    QProcess p;
    start(p, home, window, automaticAudio);
    HeadlessRun run;
    QElapsedTimer clock;
    clock.start();
    while (!run.errors.contains(until) && clock.elapsed() < 60000 &&
           p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        run.errors += QString::fromUtf8(p.readAllStandardError());
    }
    return finish(p, run, signal);
}

// Ctrl+C, kill and a closed terminal or ended session run the normal
// shutdown, with a window and without.
TEST(HeadlessProcessTest, RunsUntilSignalledAndSavesItsState) {
    for (const bool window : {false, true}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(testing::Message()
                         << (window ? "window" : "headless") << ", signal " << signal);
            QTemporaryDir home;
            const HeadlessRun run =
                runUntil(home.path(),
                         window ? QStringLiteral("korbelin: startup: engine running")
                                : QStringLiteral("korbelin: engine running"),
                         signal, window);
            EXPECT_EQ(run.status, 0) << run.errors.toStdString();
            if (!window) {
                EXPECT_TRUE(run.errors.contains(QStringLiteral("korbelin: stopped, state saved")));
            }
            QFile saved(home.path() + QStringLiteral("/config/Korbelin/mixer-state.json"));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(saved.readAll().contains("\"Mikrofon\""));
        }
    }
}

// Without a PipeWire server the stand-in system runs, says so, and its fake
// devices never become the person's saved choice.
TEST(HeadlessProcessTest, TheStandInSystemSaysSoAndSavesNoDevices) {
    for (const bool savedBefore : {false, true}) {
        SCOPED_TRACE(savedBefore ? "a state was saved before" : "first run");
        QTemporaryDir home;
        const QString file = home.path() + QStringLiteral("/config/Korbelin/mixer-state.json");
        if (savedBefore) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(
                R"({"strips":[{"name":"Mikrofon","deviceUID":"alsa_input.usb-mic","channelLeft":0,
                "channelRight":1,"gainDb":-3,"pan":0,"eqLow":0,"eqMid":0,"eqHigh":0,"comp":0,
                "gate":0,"mute":false,"solo":false,"mono":false,
                "routes":[false,false,false,true,false]}],
                "buses":[{"deviceUID":"alsa_output.speakers","channelLeft":0,"gainDb":0,
                "mute":false,"mono":false}],"sampleRate":48000,"bufferFrames":512,
                "recordSource":0,"recordFormat":"wav24"})");
        }
        const HeadlessRun run =
            runUntil(home.path(), QStringLiteral("korbelin: engine running"), SIGTERM, false, true);
        EXPECT_EQ(run.status, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Nem fut PipeWire")))
            << run.errors.toStdString();
        QFile saved(file);
        if (!savedBefore) {
            EXPECT_FALSE(saved.exists());
            EXPECT_TRUE(run.errors.contains(QStringLiteral("nothing saved")));
            continue;
        }
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        EXPECT_TRUE(text.contains("alsa_input.usb-mic")) << text.toStdString();
        EXPECT_TRUE(text.contains("alsa_output.speakers")) << text.toStdString();
        EXPECT_FALSE(text.contains("null.")) << text.toStdString();
    }
}

TEST(HeadlessProcessTest, AFailedSaveIsNotReportedAsSaved) {
    // The configuration folder lies under a regular file: nothing can be
    // written there, whoever runs the test.
    QTemporaryDir home;
    QFile blocker(home.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const HeadlessRun run =
        runUntil(home.path(), QStringLiteral("korbelin: engine running"), SIGTERM);
    EXPECT_EQ(run.status, 1) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("state saved"))) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(
        QStringLiteral("korbelin: stopped, state NOT saved: A beállítások mentése nem sikerült")))
        << run.errors.toStdString();
}

// Whether `signal` sent to the process waits for a thread to take it.
bool pending(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The first start waits on a named pipe until the test closes it, so the
// signal sent meanwhile provably lands inside the first start, before any
// event loop runs. The mixer must finish that start, then shut down and save
// what it read instead of dying by the signal or running on.
TEST(HeadlessProcessTest, ASignalDuringTheFirstStartStillEndsCleanly) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "headless");
        QTemporaryDir home;
        const QString file = home.path() + QStringLiteral("/config/Korbelin/mixer-state.json");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QString hold = home.path() + QStringLiteral("/hold");
        const QByteArray fifo = QFile::encodeName(hold);
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        const QByteArray document =
            R"({"strips":[{"name":"Próbaének","channelLeft":0,"channelRight":1,"gainDb":-7.5,)"
            R"("pan":0,"eqLow":0,"eqMid":0,"eqHigh":0,"comp":0,"gate":0,"mute":false,)"
            R"("solo":false,"mono":false,"routes":[false,true,false,false,false]}],)"
            R"("buses":[],"sampleRate":48000,"bufferFrames":512,"recordSource":0,)"
            R"("recordFormat":"wav24"})";
        {
            QFile stored(file);
            ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
            ASSERT_EQ(stored.write(document), document.size());
        }

        QProcess p;
        start(p, home.path(), window, false, hold);
        // Opening the writing end without blocking succeeds only once the
        // reader holds the pipe open: the start is under way and waiting.
        int writer = -1;
        QElapsedTimer clock;
        clock.start();
        while (writer < 0 && clock.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) p.waitForFinished(20);
        }
        ASSERT_GE(writer, 0) << "the first start never read its state: "
                             << p.readAllStandardError().toStdString();

        ::kill(pid_t(p.processId()), SIGTERM);
        // Taken by one of its threads while the start still waits for us.
        clock.restart();
        while (pending(p.processId(), SIGTERM) && clock.elapsed() < 60000) p.waitForFinished(20);
        ASSERT_FALSE(pending(p.processId(), SIGTERM));
        ::close(writer); // the start goes on

        if (p.state() != QProcess::NotRunning && !p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            FAIL() << "still running after the signal";
        }
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

        // The shutdown saved what the first start read.
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("\"Próbaének\""))) << text.toStdString();
    }
}

} // namespace
