// The single-instance folder: only a real, owner-only folder of this user
// holds the lock; anything else (another user's folder or a link planted
// where ours would be) is passed over for a private one that every later
// start finds again.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
            SingleInstance first(SingleInstance::Role::headless, folder);
            ASSERT_EQ(first.claim(), SingleInstance::Outcome::first);
            const QString used = first.usedFolder();
            EXPECT_EQ(used == folder, c.used) << used.toStdString();
            const mode_t mode = modeOf(used);
            EXPECT_TRUE(S_ISDIR(mode));
            EXPECT_EQ(mode & 0777, 0700u);
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/instance.lock")) && !c.used);

            // A second start finds the same folder and the mixer in it.
            SingleInstance second(SingleInstance::Role::headless, folder);
            EXPECT_EQ(second.claim(), SingleInstance::Outcome::otherRunning);
            EXPECT_EQ(second.usedFolder(), used);
        }
        qunsetenv("TMPDIR");
    }
}

} // namespace
