// driver/install.sh: a per-user installation that succeeds or fails as a
// whole, whatever characters the paths hold.
#include "tests/child_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Both macros must expand to quoted string literals, since the path is built by joining adjacent
// literals.
const QString kScript = QStringLiteral(KORBELIN_SOURCE_DIR "/driver/install.sh");
// The built bundle is only ever copied from; the tests damage their own copy, never this one.
const QString kBundle = QStringLiteral(KORBELIN_DRIVER_BUNDLE);
const QString kFragment = QStringLiteral("50-korbelin.conf");

// Each test gets its own temporary folder with a home, a runtime folder and a copy of the bundle,
// and install() points the script's environment at them. What one test installs or breaks is gone
// before the next.
class DriverInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Quotes, spaces and a dollar sign in every path the script sees.
        m_root = m_dir.filePath(QStringLiteral("it's a \"home\" $HOME"));
        ASSERT_TRUE(QDir().mkpath(m_root + "/runtime"));
        // Owner-only access, as the XDG base directory specification demands of a runtime folder.
        QFile::setPermissions(m_root + "/runtime", QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        m_bundle = m_root + "/build dir/Korbelin.driver";
        ASSERT_TRUE(copyTree(kBundle, m_bundle));
    }

    struct Run {
        // Stays outside the 0 to 255 a script can exit with, so a script ended by a signal matches
        // no expected status.
        int status = -1;
        QString error;
    };
    Run install(const QString& bundle, const QString& pathPrefix = {}) {
        QProcess p;
        QProcessEnvironment env = childEnvironment({});
        // The prefix comes first so that a program placed there wins over the system's. Without
        // one no colon is added, because an empty PATH entry means the current folder.
        env.insert("PATH", (pathPrefix.isEmpty() ? QString() : pathPrefix + ":") +
                               qEnvironmentVariable("PATH"));
        env.insert("HOME", m_root);
        env.insert("XDG_DATA_HOME", m_root + "/data");
        env.insert("XDG_CONFIG_HOME", m_root + "/config");
        env.insert("XDG_RUNTIME_DIR", m_root + "/runtime");
        // Nothing here creates this socket, so the script cannot reach the service manager of
        // whoever runs the tests.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_root + "/runtime/no-bus");
        p.setProcessEnvironment(env);
        // The arguments go as a list, with no shell in between, so quotes and dollar signs in the
        // bundle path arrive unchanged.
        p.start(QStringLiteral("/bin/bash"), {kScript, bundle});
        p.waitForFinished(30000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }
    QString installedPlist() const {
        return m_root + "/data/korbelin/Korbelin.driver/Contents/Info.plist";
    }
    QString installedFragment() const {
        return m_root + "/config/pipewire/pipewire.conf.d/" + kFragment;
    }
    // A file that cannot be opened reads as empty, so stillOld() is false when an installed file
    // has gone.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // QFile::copy does not overwrite: copying onto an existing tree stops with false at the first
    // file already there. To restore a file, remove it first.
    static bool copyTree(const QString& from, const QString& to) {
        QDir().mkpath(to);
        const QDir src(from);
        for (const QFileInfo& e : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString target = to + "/" + e.fileName();
            if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
                return false;
        }
        return true;
    }
    // Marks the installed files so a later run shows whether it replaced them.
    void markInstalled() {
        for (const QString& path : {installedPlist(), installedFragment()}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("\n<!-- old -->\n");
        }
    }
    // A unix socket file, as a running PipeWire leaves in the runtime folder.
    static void bindSocket(const QString& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        // Strictly less leaves room for the terminating zero, which the zeroed struct supplies.
        // The limit covers the whole temporary path, so longer folder names above can break it.
        ASSERT_LT(size_t(p.size()), sizeof addr.sun_path);
        memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    // Needs the mark in both files, so an installation that replaced just one of them counts as
    // changed.
    bool stillOld() const {
        return read(installedPlist()).contains("<!-- old -->") &&
               read(installedFragment()).contains("<!-- old -->");
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_bundle;
};

TEST_F(DriverInstallTest, InstallsTheBundleAndFragmentForTheUser) {
    const Run run = install(m_bundle);
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    EXPECT_EQ(read(installedPlist()), read(m_bundle + "/Contents/Info.plist"));
    EXPECT_EQ(read(installedFragment()), read(m_bundle + "/Contents/Resources/" + kFragment));
    EXPECT_TRUE(read(installedFragment()).contains("Korbelin_B1_Feed"));

    // Again over an existing installation: replaced, nothing stale left beside.
    markInstalled();
    ASSERT_EQ(install(m_bundle).status, 0);
    EXPECT_FALSE(stillOld());
    // Hidden entries are listed too, so a leftover under a dot name would also show.
    EXPECT_EQ(QDir(m_root + "/data/korbelin")
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Korbelin.driver"});
}

// The cases share one installation, marked once, and each starts from the bundle the one before
// left behind, so their order matters.
TEST_F(DriverInstallTest, FailuresLeaveThePreviousInstallation) {
    ASSERT_EQ(install(m_bundle).status, 0);
    markInstalled();

    struct Case {
        const char* what;
        std::function<QString()> prepare; // returns the bundle argument
        int status;
    };
    const Case cases[] = {
        {"no bundle", [&] { return m_root + "/missing/Korbelin.driver"; }, 2},
        {"no Info.plist",
         [&] {
             QFile::remove(m_bundle + "/Contents/Info.plist");
             return m_bundle;
         },
         2},
        {"fragment name escaping the bundle",
         [&] {
             // Brings back the Info.plist that the previous case removed.
             copyTree(kBundle, m_bundle);
             QByteArray plist = read(m_bundle + "/Contents/Info.plist");
             // Joined to config/pipewire/pipewire.conf.d, this name would resolve to
             // config/x.conf, outside the fragment folder.
             plist.replace("<string>50-korbelin.conf</string>", "<string>../../x.conf</string>");
             QFile f(m_bundle + "/Contents/Info.plist");
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(plist);
             return m_bundle;
         },
         2},
        {"PipeWire running where it cannot be restarted",
         [&] {
             // Drops the altered Info.plist so that the copy can put the original back; the bundle
             // is whole again and only the socket stands in the way. The socket file stays, so a
             // case added after this one would meet it too.
             QFile::remove(m_bundle + "/Contents/Info.plist");
             copyTree(kBundle, m_bundle);
             bindSocket(m_root + "/runtime/pipewire-0");
             return m_bundle;
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bundle = c.prepare();
        const Run run = install(bundle);
        EXPECT_EQ(run.status, c.status) << run.error.toStdString();
        EXPECT_FALSE(run.error.isEmpty());
        EXPECT_TRUE(stillOld());
    }
}

// A user service manager whose restart fails part way: the previous files
// come back and the services are restarted once more, on them.
TEST_F(DriverInstallTest, FailedRestartRestartsAgainOnThePreviousFiles) {
    ASSERT_EQ(install(m_bundle).status, 0);
    markInstalled();
    const QString bin = m_root + "/fake bin";
    const QString calls = m_root + "/runtime/systemctl-calls";
    ASSERT_TRUE(QDir().mkpath(bin));
    // The verb is matched as the second argument, after an option. The count includes the line
    // just written: the first restart finds 1, not above 1, and fails; the second finds 2 and
    // succeeds.
    QFile fake(bin + "/systemctl");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // Logs each restart with whether the old fragment was in place; the first fails.
    fake.write("#!/bin/bash\n"
               "case \"$2\" in\n"
               "  restart)\n"
               "    grep -q -- '<!-- old -->' "
               "\"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/50-korbelin.conf\" "
               "&& state=old || state=new\n"
               "    calls=\"$XDG_RUNTIME_DIR/systemctl-calls\"\n"
               "    echo \"restart $state\" >> \"$calls\"\n"
               "    [ \"$(grep -c restart \"$calls\")\" -gt 1 ] ;;\n"
               "  *) exit 0 ;;\n"
               "esac\n");
    // Flushes the text to disk; Linux can also refuse to run a file still open for writing.
    fake.close();
    // Without the execute bit the PATH search would pass over it to the real systemctl.
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const Run run = install(m_bundle, bin);
    // Still a failure although the second restart worked, since the new files were not kept.
    EXPECT_EQ(run.status, 4) << run.error.toStdString();
    EXPECT_TRUE(stillOld());
    // The exact log fixes both number and order: one restart on the new fragment, then one after
    // the old is back.
    EXPECT_EQ(read(calls), QByteArray("restart new\nrestart old\n"));
}

} // namespace
