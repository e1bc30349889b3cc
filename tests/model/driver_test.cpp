// The driver's flags and build numbers from bundles on disk, where a
// development run finds the carried driver, and the installation flows with
// stand-in installer scripts.
#include "model/driver_bundle.h"
#include "tests/model/model_fixture.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Both %2 marks take the same type, so the value's element opens and closes alike: "integer" turns
// the default string element into an integer one with the same text inside.
QString plist(const QString& version, const char* type = "string") {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><%2>%1</%2></dict></plist>\n")
        .arg(version, QLatin1String(type));
}

// Parent folders are made first, so a test can write deep into a bundle that does not exist yet. A
// failed open records a fatal failure but returns only from this helper; the calling test runs on.
void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// A missing file reads as empty text, the same as an empty one. That lets a test poll for a file
// another process has yet to write.
QString readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Each test gets a temporary source tree under m_root, with the carried driver in build and the
// installer in driver. Tests write only the files they need, then hand environment() to a model or
// to the find functions.
class DriverTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // Quotes, a backslash and spaces reach the installer unchanged.
        m_root = m_dir.filePath(QStringLiteral("tree \"q\" \\ x"));
        // The installed driver's path does not depend on m_root, so a build left there by an
        // earlier test has to go before this one starts.
        QDir(MixerModel::installedDriverPath()).removeRecursively();
    }
    QString carried() const { return m_root + QStringLiteral("/build/Korbelin.driver"); }
    QString script() const { return m_root + QStringLiteral("/driver/install.sh"); }
    // exeFolder is relative to m_root, and its depth sets how far up a search must climb to reach
    // the tree. The last AppBundle field is true for this development layout and false for the
    // released bundle tested below.
    MixerEnvironment
    environment(const QString& exeFolder = QStringLiteral("build/model/bin")) const {
        MixerEnvironment env;
        env.bundle = AppBundle{m_root + QLatin1Char('/') + exeFolder, {}, true};
        env.executablePath = m_root + QLatin1Char('/') + exeFolder + QStringLiteral("/korbelin");
        return env;
    }
    void installedBuild(const QString& version) {
        writeFile(MixerModel::installedDriverPath() + QStringLiteral("/Contents/Info.plist"),
                  plist(version));
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST(BuildNumberTest, WholeDecimalNumbersOnly) {
    // An optional sign and then digits up to the end of the text. Leading zeros stay decimal, and
    // one past INT64_MAX gives no value instead of wrapping round.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"4 2", std::nullopt},
        {"42a", std::nullopt},
        {" 42", std::nullopt},
        {"1.5", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseBuildNumber(QString::fromLatin1(text)), expected) << text;
}

TEST_F(DriverTest, UpdateOfferedOnlyForAnOlderInstalledBuild) {
    struct Case {
        // nullopt means that no installed bundle is written at all, unlike "4x", which is there
        // but has no readable number.
        std::optional<const char*> installed;
        const char* carried;
        bool update;
    };
    const Case cases[] = {
        {"41", "42", true},  {"42", "42", false},         {"43", "42", false},
        {"4x", "42", false}, {std::nullopt, "42", false}, {"41", "n/a", false},
    };
    for (const Case& c : cases) {
        // Without this the nullopt case would still find the "4x" bundle of the case before it and
        // pass for the wrong reason.
        QDir(MixerModel::installedDriverPath()).removeRecursively();
        if (c.installed) installedBuild(QString::fromLatin1(*c.installed));
        writeFile(carried() + QStringLiteral("/Contents/Info.plist"),
                  plist(QString::fromLatin1(c.carried)));
        MixerModel m(false, environment());
        EXPECT_EQ(m.driverUpdateAvailable(), c.update)
            << c.installed.value_or("none") << " / " << c.carried;
    }
    // A number stored as a plist integer is not a build text.
    installedBuild(QStringLiteral("41"));
    // 41 against 42 would offer an update if the integer were accepted, so a false result shows
    // that the element's type made the difference.
    writeFile(carried() + QStringLiteral("/Contents/Info.plist"),
              plist(QStringLiteral("42"), "integer"));
    EXPECT_FALSE(MixerModel(false, environment()).driverUpdateAvailable());
}

TEST_F(DriverTest, DevelopmentRunFindsTheDriverUpToFiveFoldersDown) {
    writeFile(carried() + QStringLiteral("/Contents/Info.plist"), plist(QStringLiteral("1")));
    writeFile(script(), QStringLiteral("exit 0\n"));
    // From m_root/1/2/3/4/5 five steps up reach m_root, where build/Korbelin.driver lies. With a
    // sixth folder the same five steps end at m_root/1, which holds no driver.
    const MixerEnvironment five = environment(QStringLiteral("1/2/3/4/5"));
    EXPECT_EQ(findCarriedDriver(five.bundle, five.executablePath), carried());
    EXPECT_EQ(findInstallScript(five.bundle, carried()), script());
    const MixerEnvironment six = environment(QStringLiteral("1/2/3/4/5/6"));
    EXPECT_FALSE(findCarriedDriver(six.bundle, six.executablePath));

    // A released bundle carries both inside.
    const QString app = m_dir.filePath(QStringLiteral("Korbelin.app"));
    writeFile(app + QStringLiteral("/Contents/Resources/Korbelin.driver/Contents/Info.plist"),
              plist(QStringLiteral("2")));
    writeFile(app + QStringLiteral("/Contents/Resources/install.sh"), QStringLiteral("exit 0\n"));
    const AppBundle bundle{app, {}, false};
    EXPECT_EQ(findCarriedDriver(bundle, app + QStringLiteral("/Contents/bin/korbelin")),
              app + QStringLiteral("/Contents/Resources/Korbelin.driver"));
    // No carried driver path is needed here, since the script is found within the bundle itself.
    EXPECT_EQ(findInstallScript(bundle, std::nullopt),
              app + QStringLiteral("/Contents/Resources/install.sh"));
}

TEST_F(DriverTest, OnlyB1MeansInstalledButNotReachable) {
    for (const QString& uid : CA::VirtualDeviceUID::all()) {
        if (uid == CA::VirtualDeviceUID::b1) continue;
        // The devices go before the model is built, so its first look at the device list already
        // has b1 alone.
        null().removeDevice(*CA::deviceID(uid));
    }
    MixerModel& m = makeModel(false);
    EXPECT_TRUE(m.driverInstalled());
    EXPECT_FALSE(m.driverTapsReachable());
    // One virtual device is enough to count as installed, yet strips 3 and 4 and buses 3 and 4 all
    // stay out of the plan.
    const RoutingPlan plan = m.makePlan();
    EXPECT_FALSE(plan.strips[3]);
    EXPECT_FALSE(plan.strips[4]);
    EXPECT_FALSE(plan.buses[3]);
    EXPECT_FALSE(plan.buses[4]);
}

TEST_F(DriverTest, InstallationFlows) {
    writeFile(carried() + QStringLiteral("/Contents/Info.plist"), plist(QStringLiteral("1")));
    const QString got = m_dir.filePath(QStringLiteral("got"));
    struct Case {
        const char* name;
        QString script; // empty: no script at all
        QString message;
        bool restartsLater;
    };
    // The success script stores its first argument without a newline, so it can be compared
    // exactly. In the failure case only the stderr line reaches the message, not "progress" from
    // stdout; with no output at all, the message ends after its colon.
    const Case cases[] = {
        {"success", QStringLiteral("printf '%s' \"$1\" > '") + got + QStringLiteral("'\nexit 0\n"),
         QStringLiteral("A virtuális hangeszközök telepítve. A PipeWire újraindult."), true},
        {"failure", QStringLiteral("echo progress\necho 'install.sh: cannot write' >&2\nexit 3\n"),
         QStringLiteral("A telepítés nem sikerült: install.sh: cannot write"), false},
        {"silent failure", QStringLiteral("exit 4\n"), QStringLiteral("A telepítés nem sikerült: "),
         false},
        {"no script", QString(), QStringLiteral("A driver csomag nem található az alkalmazásban."),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without a script relies on this, as the previous case's script would otherwise
        // still be found.
        QFile::remove(script());
        QFile::remove(got);
        if (!c.script.isEmpty()) writeFile(script(), c.script);
        MixerModel& m = makeModel(true, environment());
        ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        // The spy is attached once the engine runs, so the model's first start is not counted.
        QSignalSpy starts(&m, &MixerModel::startAttempted);

        m.installDriver();
        if (c.script.isEmpty()) {
            EXPECT_EQ(m.message(), c.message);
            EXPECT_TRUE(m.status().isRunning()); // the engine was left alone
            continue;
        }
        // The engine stays down while the installer runs; the event loop does not.
        EXPECT_EQ(m.status(), EngineStatus::stopped());
        EXPECT_FALSE(m.controller().isRunning());
        // A rebuild asked for in the middle of an installation must not start the engine.
        m.rebuildNow();
        EXPECT_EQ(starts.count(), 0);
        ASSERT_TRUE(waitFor([&] { return !m.isInstallingDriver(); }));
        EXPECT_EQ(m.message(), c.message);
        if (c.restartsLater) {
            // The path holds quotes, a backslash and spaces, so equality shows it arrived whole as
            // one argument.
            EXPECT_EQ(readFile(got), carried());
            EXPECT_EQ(m.status(), EngineStatus::stopped());
            ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        } else {
            EXPECT_TRUE(m.status().isRunning()); // restarted at once
        }
        // One start per installation, whether at once or later; the rebuild refused above does not
        // add a second.
        EXPECT_EQ(starts.count(), 1);
        m_model.reset();
    }
}

TEST_F(DriverTest, SettingsOpenTheFirstToolFound) {
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    const QString log = m_dir.filePath(QStringLiteral("opened"));
    const QByteArray path = qgetenv("PATH");
    // PATH now names only a folder that does not exist yet, so no tool of the host machine can be
    // found or opened.
    qputenv("PATH", bin.toUtf8());
    MixerModel& m = makeModel(false);
    m.openSoundSettings(); // nothing found: the person hears which programs were tried
    ASSERT_TRUE(m.message());
    for (const char* tool : {"pavucontrol", "gnome-control-center", "systemsettings"})
        EXPECT_TRUE(m.message()->contains(QLatin1String(tool))) << m.message()->toStdString();
    m.clearMessage();
    writeFile(bin + QStringLiteral("/systemsettings"),
              QStringLiteral("#!/bin/sh\necho \"systemsettings $*\" >> '%1'\n").arg(log));
    writeFile(bin + QStringLiteral("/gnome-control-center"),
              QStringLiteral("#!/bin/sh\necho \"gnome $*\" >> '%1'\n").arg(log));
    // writeFile sets no execute permission, and a program search passes over files that lack it.
    for (const char* tool : {"systemsettings", "gnome-control-center"})
        QFile::setPermissions(bin + QLatin1Char('/') + QLatin1String(tool),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m.openMicrophonePrivacy();
    qputenv("PATH", path);
    ASSERT_TRUE(waitFor([&] { return !readFile(log).isEmpty(); }));
    // Both tools are present, and gnome-control-center wins although systemsettings was written
    // first. The scripts append, so a line from a second tool would not hide the first.
    EXPECT_EQ(readFile(log), QStringLiteral("gnome sound\n"));
    EXPECT_FALSE(m.message());
}

} // namespace
