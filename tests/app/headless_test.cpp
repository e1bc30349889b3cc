// `korbelin --headless` on the null audio system: the command line that
// selects it, the lines it writes, and a clean, saving exit on a signal.
#include "app/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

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

HeadlessRun runUntil(const QString& home, const QString& until, int signal, bool window = false,
                     bool automaticAudio = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORBELIN_BINARY),
            window ? QStringList() : QStringList{QStringLiteral("--headless")});
    HeadlessRun run;
    QElapsedTimer clock;
    clock.start();
    while (!run.errors.contains(until) && clock.elapsed() < 60000 &&
           p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        run.errors += QString::fromUtf8(p.readAllStandardError());
    }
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

TEST(HeadlessProcessTest, ASignalDuringTheFirstStartStillEndsCleanly) {
    QTemporaryDir home;
    const HeadlessRun run =
        runUntil(home.path(), QStringLiteral("korbelin: headless mixer starting"), SIGTERM);
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
}

} // namespace
