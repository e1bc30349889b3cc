// `korbelin --headless` on the null audio system: the command line that
// selects it, the lines it writes, and a clean, saving exit on a signal.
#include "app/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

HeadlessRun runUntil(const QString& home, const QString& until, int signal, bool window = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (window) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KORBELIN_STARTUP_TRACE"), QStringLiteral("1"));
    }
    env.insert(QStringLiteral("KORBELIN_AUDIO"), QStringLiteral("null"));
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
