// Starting the installer from the updater, and where installing is possible.
#include "update/install_location.h"
#include "update/update_paths.h"
#include "updater_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using K = Updater::Phase::Kind;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class UpdaterInstall : public UpdaterFixture {
public:
    std::unique_ptr<Updater> staged() {
        install();
        publishNewer();
        auto updater = makeUpdater();
        updater->check(false);
        EXPECT_TRUE(settle(*updater));
        EXPECT_EQ(updater->phase().kind, K::ready);
        return updater;
    }
    bool swapped() {
        return TestHome::spinUntil([&] {
            return AppBundle::at(apps + "/Korbelin.app").buildNumber() == 58 &&
                   !QFile::exists(updates) && readAll(UpdatePaths::logFile()).contains("installed");
        });
    }
};

TEST_F(UpdaterInstall, StartsOneInstallerThatSwapsTheBundleAndAppendsToItsLog) {
    auto updater = staged();
    QDir().mkpath(UpdatePaths::logFolder());
    QFile log(UpdatePaths::logFile());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("earlier run\n");
    log.close();

    updater->launchInstaller(false);
    updater->launchInstaller(false);
    EXPECT_TRUE(updater->installLaunched());
    ASSERT_TRUE(swapped()) << readAll(UpdatePaths::logFile()).toStdString();
    const QByteArray text = readAll(UpdatePaths::logFile());
    EXPECT_TRUE(text.startsWith("earlier run\n"));
    EXPECT_EQ(
        text.count("update: waiting for " + QByteArray::number(QCoreApplication::applicationPid())),
        1);
    EXPECT_EQ(updater->phase().kind, K::ready);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UpdaterInstall, NothingStartsWithoutAStagedBuild) {
    install();
    auto updater = makeUpdater();
    updater->launchInstaller(true);
    EXPECT_FALSE(updater->installLaunched());
    EXPECT_FALSE(QFile::exists(UpdatePaths::logFile()));
}

TEST_F(UpdaterInstall, AFailedStartIsReportedAndMayBeRetried) {
    auto updater = staged();
    // A folder where the script should go cannot be replaced by a file.
    const QString script = UpdatePaths::buildFolder(58) + "/install-update.sh";
    QDir().mkpath(script + "/blocker");
    updater->launchInstaller(true);
    EXPECT_FALSE(updater->installLaunched());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("A frissítés telepítése nem indult el: "))
        << qPrintable(messages[0]);
    EXPECT_EQ(updater->phase().kind, K::ready);

    QDir(script).removeRecursively();
    updater->launchInstaller(false);
    EXPECT_TRUE(updater->installLaunched());
    EXPECT_TRUE(swapped());
}

namespace {

// Runs installLocationProblem in a child process that first calls prepare
// (which may change mounts or drop privileges for the child alone). The
// child reports 0 for no problem, 1 for the read-only text, 2 for the
// unwritable-folder text, 77 when prepare could not be done.
int locationVerdict(const QString& bundle, const std::function<bool()>& prepare) {
    const pid_t child = fork();
    if (child == 0) {
        if (!prepare()) _exit(77);
        const auto problem = installLocationProblem(bundle);
        if (!problem) _exit(0);
        if (problem->startsWith(QStringLiteral("A Korbelin csak olvasható lemezről fut (pl. egy "
                                               "lemezképről) – másold egy írható mappába.")))
            _exit(1);
        if (*problem == QStringLiteral("Nincs írási jogod a Korbelin mappájához, ezért az "
                                       "automatikus frissítés nem működik."))
            _exit(2);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A folder like a user's applications folder, with the bundle in it.
struct Location {
    Location() {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        QDir().mkpath(bundle);
    }
    QTemporaryDir dir;
    QString folder = dir.filePath("apps");
    QString bundle = folder + "/Korbelin.app";
};

TEST(InstallLocation, WritableFolderAndUnwritableFolder) {
    Location l;
    EXPECT_EQ(installLocationProblem(l.bundle), std::nullopt);

    QFile::setPermissions(l.folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The superuser may write anywhere; check as an ordinary user.
    const int unwritable =
        locationVerdict(l.bundle, [] { return geteuid() != 0 || setuid(65534) == 0; });
    EXPECT_EQ(unwritable, 2);
}

// A read-only mount over the bundle, private to a child process: needs the
// right to mount, as the superuser or inside a user namespace of one's own.
TEST(InstallLocation, ReadOnlyVolume) {
    Location l;
    const QByteArray mountPoint = QFile::encodeName(l.bundle);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const int verdict = locationVerdict(l.bundle, [&] {
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            const auto put = [](const char* file, const QByteArray& text) {
                QFile f(QString::fromLatin1(file));
                return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
            };
            if (!put("/proc/self/setgroups", "deny") ||
                !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                return false;
        }
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", mountPoint.constData(), "tmpfs", MS_RDONLY, nullptr) == 0;
    });
    if (verdict == 77) GTEST_SKIP() << "no private mounts here";
    EXPECT_EQ(verdict, 1);
}
