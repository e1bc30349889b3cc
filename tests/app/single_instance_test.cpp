// The single-instance folder: only a real, owner-only folder of this user
// holds the lock; anything else (another user's folder or a link planted
// where ours would be) is passed over for a private one that every later
// start finds again. Beside it, the folder of the saved state holds a lock
// of its own, so starts that see different runtime folders still make one
// mixer.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

TEST(SingleInstanceFolder, OnlyAPrivateFolderOfThisUserHoldsTheLock) {
    app();
    enum class Setup { missing, ownLoose, symlink, foreign };
    struct Case {
        const char* what;
        Setup setup;
        bool used; // the folder asked for is the one used
    };
    const Case cases[] = {{"missing: made owner-only", Setup::missing, true},
                          {"ours but open to others: tightened", Setup::ownLoose, true},
                          {"a link to a folder of ours", Setup::symlink, false},
                          {"another user's folder", Setup::foreign, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup == Setup::foreign && ::getuid() != 0) {
            ADD_FAILURE() << "only root can give a folder to another user here";
            continue;
        }
        QTemporaryDir tmp;
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString folder = tmp.filePath(QStringLiteral("korbelin"));
        const QString state = tmp.filePath(QStringLiteral("config"));
        if (c.setup == Setup::ownLoose || c.setup == Setup::foreign) {
            ASSERT_TRUE(QDir().mkdir(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);
        }
        if (c.setup == Setup::foreign) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        if (c.setup == Setup::symlink) {
            ASSERT_TRUE(QDir().mkdir(tmp.filePath(QStringLiteral("elsewhere"))));
            ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("elsewhere")), folder));
        }

        {
            SingleInstance first(SingleInstance::Role::headless, folder, state);
            ASSERT_EQ(first.claim(), SingleInstance::Outcome::first);
            const QString used = first.usedFolder();
            EXPECT_EQ(used == folder, c.used) << used.toStdString();
            const mode_t mode = modeOf(used);
            EXPECT_TRUE(S_ISDIR(mode));
            EXPECT_EQ(mode & 0777, 0700u);
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/instance.lock")) && !c.used);

            // A second start finds the same folder and the mixer in it.
            SingleInstance second(SingleInstance::Role::headless, folder, state);
            EXPECT_EQ(second.claim(), SingleInstance::Outcome::otherRunning);
            EXPECT_EQ(second.usedFolder(), used);
        }
        qunsetenv("TMPDIR");
    }
}

// Claims on another thread while this one answers, as a second process would.
SingleInstance::Outcome claimAside(SingleInstance::Role role, const QString& folder,
                                   const QString& state) {
    std::atomic<bool> done = false;
    SingleInstance::Outcome outcome = SingleInstance::Outcome::noLock;
    std::thread other([&] {
        SingleInstance instance(role, folder, state);
        outcome = instance.claim(20000);
        done = true;
    });
    const QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    other.join();
    return outcome;
}

TEST(SingleInstanceState, OneMixerPerSavedStateWhateverTheRuntimeFolder) {
    app();
    QTemporaryDir tmp;
    const QString state = tmp.filePath(QStringLiteral("config/Korbelin"));
    const QString runtime = tmp.filePath(QStringLiteral("run-1/korbelin"));
    const QString otherRuntime = tmp.filePath(QStringLiteral("run-2/korbelin"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("run-1"))));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("run-2"))));
    using Role = SingleInstance::Role;
    using Outcome = SingleInstance::Outcome;
    for (const Role firstRole : {Role::headless, Role::desktop}) {
        SCOPED_TRACE(firstRole == Role::headless ? "first headless" : "first with a window");
        {
            auto first = std::make_unique<SingleInstance>(firstRole, runtime, state);
            int shown = 0;
            first->setOnShow([&shown] { ++shown; });
            ASSERT_EQ(first->claim(), Outcome::first);
            // The other start cannot see the first's socket folder: it is
            // refused all the same, and a start with a window is answered by
            // the first through the socket it named beside the state.
            EXPECT_EQ(claimAside(Role::headless, otherRuntime, state), Outcome::otherRunning);
            EXPECT_EQ(claimAside(Role::desktop, otherRuntime, state),
                      firstRole == Role::headless ? Outcome::otherHeadless : Outcome::shownOther);
            EXPECT_EQ(shown, firstRole == Role::desktop ? 1 : 0);
            // The same runtime folder with another state folder is refused as before.
            EXPECT_EQ(
                claimAside(Role::headless, runtime, tmp.filePath(QStringLiteral("elsewhere"))),
                Outcome::otherRunning);
        }
        // Once the first has gone, the next start runs, wherever it looks.
        SingleInstance next(Role::headless, otherRuntime, state);
        EXPECT_EQ(next.claim(), Outcome::first);
    }
}

// Something that is not a plain file of ours where the state lock goes
// leaves the runtime folder's lock to keep the start single.
TEST(SingleInstanceState, ANonFileInPlaceOfTheLockFallsBackToTheRuntimeFolder) {
    app();
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        QTemporaryDir tmp;
        const QString state = tmp.filePath(QStringLiteral("config"));
        ASSERT_TRUE(QDir().mkpath(state));
        const QString lock = state + QStringLiteral("/instance.lock");
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(lock));
        const QString runtime = tmp.filePath(QStringLiteral("korbelin"));
        SingleInstance first(SingleInstance::Role::headless, runtime, state);
        ASSERT_EQ(first.claim(), SingleInstance::Outcome::first);
        SingleInstance second(SingleInstance::Role::headless, runtime, state);
        EXPECT_EQ(second.claim(), SingleInstance::Outcome::otherRunning);
    }
}

} // namespace
