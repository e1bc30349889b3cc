// The installer script run for real by bash against a temporary installation
// whose folder names hold spaces, quotes, $ and backquotes.
#include "release_fixture.h"
#include "test_home.h"
#include "update/app_bundle.h"
#include "update/installer_script.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a caller polling the log just finds no match yet
// and asks again.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id of a process that has exited and been reaped.
QString goneProcessId() {
    // The shell prints its own id through $$. The newline after it is trimmed because the number
    // is passed on as a script argument.
    QProcess shell;
    shell.start("/bin/sh", {"-c", "echo $$"});
    shell.waitForFinished();
    return QString::fromLatin1(shell.readAllStandardOutput().trimmed());
}

} // namespace

// Each test starts with version 1.4.0 (57) installed and 1.5.0 (58) staged, so the version found
// in the installed place afterwards tells whether the swap happened.
class InstallerScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Called first, so the Qt application object and the private HOME exist before a process
        // is started.
        TestHome::root();
        // If a path were evaluated instead of quoted, the $(touch pwned) in it would create a file
        // in the working directory. start() makes that directory base, and expectCleanedUp looks
        // for the file there.
        base = tmp.filePath(R"(Korbelin "test" it's $HOME `id` $(touch pwned) \ end)");
        apps = base + "/Applications";
        updates = base + "/cache/Updates";
        Fixture::BundleSpec installed;
        installedApp = Fixture::writeBundle(apps, installed, nullptr);
        Fixture::BundleSpec newer;
        newer.version = "1.5.0";
        newer.build = "58";
        stagedApp = Fixture::writeBundle(updates + "/58/unpacked", newer, nullptr);
        // A sibling whose name begins with that of the deleted folder: a removal that matched by
        // prefix or wildcard would take it too.
        QDir().mkpath(base + "/cache/Updates-keep");
        QDir().mkpath(base + "/log");
        log = base + "/log/update.log";
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This line must survive as the start of the log, which proves that the script's output is
        // appended and does not replace older entries.
        file.write("earlier line\n");
    }

    // Starts the script as the updater does: paths as arguments, output
    // appended to the log.
    void start(QProcess& bash, const QString& pid, const QString& relaunch = "0",
               const QString& newApp = {}, int rounds = 600) {
        // The script lies inside the updates folder, the same folder it is expected to delete
        // before it ends.
        const QString script = updates + "/58/install-update.sh";
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The updates folder and the number of wait rounds become part of the script's text, while
        // the process id, both bundles and the relaunch flag are passed as arguments.
        file.write(installerScript(updates, rounds).toUtf8());
        file.close();
        bash.setWorkingDirectory(base);
        // Both channels open the same file, so both need Append: truncating would lose the earlier
        // line, and writing at separate offsets would let one overwrite the other.
        bash.setStandardOutputFile(log, QIODevice::Append);
        bash.setStandardErrorFile(log, QIODevice::Append);
        bash.start("/bin/bash",
                   {script, pid, newApp.isEmpty() ? stagedApp : newApp, installedApp, relaunch});
        ASSERT_TRUE(bash.waitForStarted());
    }
    // Exit code 0 is expected for failed installations too. The tests tell success from failure by
    // the log and by the installed version, not by the exit status.
    void run(const QString& pid, const QString& relaunch = "0", const QString& newApp = {},
             int rounds = 600) {
        QProcess bash;
        start(bash, pid, relaunch, newApp, rounds);
        ASSERT_TRUE(bash.waitForFinished(60000));
        EXPECT_EQ(bash.exitCode(), 0) << readAll(log).toStdString();
    }
    QString installedVersion() const { return AppBundle::at(installedApp).shortVersion(); }
    QString backup() const { return apps + "/Korbelin.update-old.app"; }
    // Holds after success and failure alike: the updates folder and the backup are gone, the
    // neighbour folder is untouched, no path was evaluated and the old log text is kept.
    void expectCleanedUp() {
        EXPECT_FALSE(QFile::exists(updates));
        EXPECT_TRUE(QFile::exists(base + "/cache/Updates-keep"));
        EXPECT_FALSE(QFile::exists(backup()));
        EXPECT_FALSE(QFile::exists(base + "/pwned"));
        EXPECT_TRUE(readAll(log).startsWith("earlier line\n"));
    }

    QTemporaryDir tmp;
    QString base, apps, updates, installedApp, stagedApp, log;
};

TEST_F(InstallerScript, SwapsInTheNewBundleReplacingAStaleBackup) {
    // The stale backup is a folder with content. A plain mv onto an existing folder would put the
    // bundle inside it instead of replacing it.
    QDir().mkpath(backup() + "/stale");
    const QString pid = goneProcessId();
    run(pid);
    EXPECT_EQ(installedVersion(), "1.5.0");
    // The copy has to keep the executable bit and copy the symlink as a link, or the installed
    // bundle would differ from the staged one.
    EXPECT_TRUE(QFileInfo(installedApp + "/Contents/bin/korbelin").isExecutable());
    EXPECT_TRUE(QFileInfo(installedApp + "/Contents/Resources/run").isSymLink());
    expectCleanedUp();
    const QByteArray text = readAll(log);
    EXPECT_TRUE(text.contains(" update: waiting for " + pid.toUtf8() + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(" update: installed 1.5.0\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("relaunching"));
}

TEST_F(InstallerScript, WaitsForTheApplicationToExit) {
    QProcess app;
    app.start("/bin/sleep", {"600"});
    ASSERT_TRUE(app.waitForStarted());
    QProcess bash;
    start(bash, QString::number(app.processId()));
    // The log line shows that the script has reached its wait, so the two checks below do not pass
    // merely because bash is slow to start.
    ASSERT_TRUE(TestHome::spinUntil([&] { return readAll(log).contains("waiting for"); }));
    // While the process lives the script stays in its wait loop.
    EXPECT_EQ(installedVersion(), "1.4.0");
    EXPECT_EQ(bash.state(), QProcess::Running);

    app.kill();
    // A killed child keeps its process id until its parent reaps it, which happens here. Until
    // then a look-up of the id could still find it.
    app.waitForFinished();
    ASSERT_TRUE(bash.waitForFinished(60000));
    EXPECT_EQ(installedVersion(), "1.5.0");
    expectCleanedUp();
}

TEST_F(InstallerScript, GoesAheadWhenTheApplicationOutlivesTheWait) {
    QProcess app;
    app.start("/bin/sleep", {"600"});
    ASSERT_TRUE(app.waitForStarted());
    // With 2 rounds instead of 600 the wait runs out while sleep is still alive, so the new
    // version can only get in through the cap on waiting.
    run(QString::number(app.processId()), "0", {}, 2);
    EXPECT_EQ(installedVersion(), "1.5.0");
    app.kill();
    app.waitForFinished();
}

TEST_F(InstallerScript, RestoresTheBackupWhenTheCopyFails) {
    // The staged path does not exist, so the copy fails after the installed bundle has been moved
    // aside. Finding 1.4.0 again shows that the backup was moved back.
    run(goneProcessId(), "0", updates + "/58/unpacked/Missing.app");
    EXPECT_EQ(installedVersion(), "1.4.0");
    EXPECT_TRUE(readAll(log).contains(" update: copy failed, restoring\n"));
    expectCleanedUp();
}

TEST_F(InstallerScript, LeavesThingsAsTheyAreWhenTheBundleCannotBeMoved) {
    // Without an installed bundle the first move fails. The script must then stop short of copying
    // the staged bundle in, yet still clean up.
    QDir(installedApp).removeRecursively();
    run(goneProcessId());
    EXPECT_FALSE(QFile::exists(installedApp));
    EXPECT_TRUE(readAll(log).contains(" update: cannot move " + installedApp.toUtf8() + "\n"));
    expectCleanedUp();
}

TEST_F(InstallerScript, RelaunchesTheNewVersionWhenAsked) {
    run(goneProcessId(), "1");
    EXPECT_TRUE(readAll(log).contains(" update: relaunching " + installedApp.toUtf8() + "\n"));
    // The relaunched program runs detached; it leaves its mark beside the bundle.
    EXPECT_TRUE(TestHome::spinUntil([&] { return QFile::exists(apps + "/relaunched.txt"); }));
    expectCleanedUp();
}

// The quoted text is spliced into a -c command, so bash really parses it. printf %s adds no
// newline and interprets nothing, so the output can be compared exactly. An unescaped $(id), for
// example, would come back as the output of id.
TEST(ShellQuoting, BashReadsBackExactlyTheText) {
    const QString texts[] = {"plain",
                             "with space",
                             R"(dq " inside)",
                             "dollar $HOME ${X} $(id)",
                             "back `id` tick",
                             R"(back\slash \" \$)",
                             "single ' quote",
                             "new\nline",
                             "star * and ? and [a]",
                             "",
                             "árvíztűrő tükörfúrógép"};
    for (const QString& text : texts) {
        QProcess bash;
        bash.start("/bin/bash", {"-c", "printf %s " + shellDoubleQuoted(text)});
        ASSERT_TRUE(bash.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()), text);
    }
}
