// The desktop program as a user starts it: the snapshot mode's picture and
// line, the answers to --help and --version, and one mixer per user whichever
// way and in whatever environment it was started, also after a crash.
#include "tests/app/korbelin_process.h"
#include "tests/child_environment.h"
#include "ui/theme.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A private home: settings, runtime and temporary folders, a UTF-8 locale,
// and no session bus or display.
class WindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_env = childEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            m_env.remove(QString::fromLatin1(name));
        m_env.insert("HOME", m_home.path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = m_home.filePath(QString::fromLatin1(name));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            m_env.insert(QString::fromLatin1(name), dir);
        }
        m_env.insert("KORBELIN_AUDIO", "null");
        m_env.insert("LC_ALL", "C.UTF-8");
        // Where a start without a private runtime folder looks instead.
        QDir().mkpath(m_home.filePath("tmp"));
        m_env.insert("TMPDIR", m_home.filePath("tmp"));
    }
    void TearDown() override {
        for (QProcess* p : m_running) {
            p->terminate();
            if (!p->waitForFinished(20000)) p->kill();
            p->waitForFinished();
            delete p;
        }
    }
    // Starts a korbelin that keeps running; returns once it holds the
    // single-instance lock and listens (an earlier, crashed holder may have
    // left the same lock and socket files).
    QProcess* startFirst(const QStringList& arguments, const QProcessEnvironment& env) {
        auto* p = new QProcess;
        m_running << p;
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(KORBELIN_BINARY), arguments);
        EXPECT_TRUE(p->waitForStarted(60000));
        const QString folder = m_home.filePath("XDG_RUNTIME_DIR/korbelin");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (firstLine(folder + "/instance.lock") != QByteArray::number(p->processId()))
                    return false;
                QLocalSocket socket;
                socket.connectToServer(folder + "/instance.sock");
                return socket.waitForConnected(1000);
            },
            60000))
            << p->readAllStandardError().toStdString();
        return p;
    }
    static QByteArray firstLine(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray line = f.readLine(4096);
        return line.endsWith('\n') ? line.chopped(1) : QByteArray();
    }
    // Ends a process this test started and waits for it.
    void stop(QProcess* p) {
        m_running.removeOne(p);
        p->terminate();
        if (!p->waitForFinished(20000)) p->kill();
        p->waitForFinished();
        delete p;
    }
    // Whether p writes `text` to its standard error within the time.
    static bool says(QProcess* p, const QByteArray& text, QByteArray& said) {
        QDeadlineTimer deadline(20000);
        p->setReadChannel(QProcess::StandardError);
        while (!said.contains(text) && !deadline.hasExpired()) {
            p->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
            said += p->readAllStandardError();
        }
        return said.contains(text);
    }
    struct Run {
        int status = -1;
        QString out, err;
    };
    Run second(const QStringList& arguments, const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORBELIN_BINARY), arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QProcessEnvironment offscreen() const {
        QProcessEnvironment env = m_env;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QList<QProcess*> m_running;
};

bool near(QRgb pixel, const QColor& expected, int tolerance = 4) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QColor over(const QColor& top, double opacity, const QColor& below) {
    auto mix = [&](int a, int b) { return int(std::lround(a * opacity + b * (1 - opacity))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}

int count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& wanted) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += wanted(image.pixel(x, y));
    return n;
}

TEST_F(WindowProcessTest, SnapshotWithoutADisplay) {
    const QString png = m_home.filePath("out.png");
    const Run run = second({"--snapshot", png}, m_env);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "snapshot written: " + png + " 1480x900\n");
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1480, 900));
    image = image.convertToFormat(QImage::Format_RGB32);

    // The window background in the gap left of the first panel group.
    EXPECT_TRUE(near(image.pixel(6, 450), Theme::bg()));
    // The header: the panel colour at 60 % over the background.
    EXPECT_TRUE(near(image.pixel(700, 6), over(Theme::panel(), 0.6, Theme::bg())));
    // Bus A1's accent line along its panel's top (the groups start at 18 and
    // are 436 wide with 18 between them).
    const int a1 = 18 + 436 + 18 + 436 + 18;
    const QColor accent = over(Theme::busA(), 0.85, Theme::panelHi());
    EXPECT_GT(count(image, QRect(a1 + 20, 40, 50, 160), [&](QRgb p) { return near(p, accent, 8); }),
              40);
    // Strip 0's meter is lit green at 0.42; strip 1's, at 0, is not.
    auto lit = [](QRgb p) { return qGreen(p) > 190 && qRed(p) < 170 && qBlue(p) < 140; };
    const int strip0 = count(image, QRect(18, 430, 140, 330), lit);
    const int strip1 = count(image, QRect(18 + 148, 430, 140, 330), lit);
    EXPECT_GT(strip0, 100);
    EXPECT_EQ(strip1, 0);
    // Texts are drawn: the brand name and the status pill.
    auto bright = [](QRgb p) { return qGray(p) > 170; };
    EXPECT_GT(count(image, QRect(58, 4, 110, 24), bright), 30);
    EXPECT_GT(count(image, QRect(200, 4, 300, 40), bright), 60);
}

// A snapshot shows a mixer of its own: the person's saved state and
// preferences are neither shown nor touched, though the pictured mixer
// changes values and would save them soon after.
TEST_F(WindowProcessTest, ASnapshotLeavesThePersonsSettingsAlone) {
    const QString config = m_home.filePath("XDG_CONFIG_HOME/Korbelin");
    ASSERT_TRUE(QDir().mkpath(config));
    const QByteArray state =
        R"({"strips":[{"name":"Saját név","channelLeft":0,"channelRight":1,"gainDb":-7.5,)"
        R"("pan":0,"eqLow":0,"eqMid":0,"eqHigh":0,"comp":0,"gate":0,"mute":true,)"
        R"("solo":false,"mono":false,"routes":[false,true,false,false,false]}],)"
        R"("buses":[],"sampleRate":48000,"bufferFrames":512,"recordSource":0,)"
        R"("recordFormat":"wav24"})";
    const QByteArray preferences = "[General]\nautoInstall=false\n";
    const QMap<QString, QByteArray> files = {{"mixer-state.json", state},
                                             {"Korbelin.conf", preferences}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(config + '/' + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }

    const Run run = second({"--snapshot", m_home.filePath("out.png")}, m_env);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList(files.keys()));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(config + '/' + it.key());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), it.value()) << it.key().toStdString();
    }
}

TEST_F(WindowProcessTest, SecondStartShowsTheFirstWindow) {
    QProcess* first = startFirst({}, offscreen());
    const Run run = second({}, offscreen());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    // The first one says so on standard error, and runs on.
    QByteArray said;
    EXPECT_TRUE(says(first, "showing the window", said)) << said.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(WindowProcessTest, AHeadlessMixerRefusesEveryOtherStart) {
    startFirst({"--headless"}, m_env);
    const struct {
        QStringList arguments;
        QString line;
    } cases[] = {
        {{}, "A Korbelin már fut ablak nélkül (--headless); előbb azt állítsd le.\n"},
        {{"--headless"}, "A Korbelin már fut.\n"},
    };
    for (const auto& c : cases) {
        const Run run = second(c.arguments, offscreen());
        EXPECT_EQ(run.status, 1) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, c.line) << c.arguments.join(' ').toStdString();
    }
}

// Starts that see another runtime folder than the running mixer's, or none,
// still find it by the saved state they would share: they are refused with
// the usual line, or bring its window forward.
TEST_F(WindowProcessTest, OneMixerPerUserWhateverTheRuntimeFolder) {
    if (::getuid() != 0) ADD_FAILURE() << "only root can give a folder to another user here";
    const QString runtime = m_home.filePath("XDG_RUNTIME_DIR/korbelin");
    enum class Other { runtimeFolder, noRuntimeFolder, handedOver };
    const struct {
        const char* what;
        Other other;
    } variants[] = {{"another XDG_RUNTIME_DIR", Other::runtimeFolder},
                    {"no XDG_RUNTIME_DIR", Other::noRuntimeFolder},
                    {"the runtime folder given to another user", Other::handedOver}};
    for (const bool firstHeadless : {true, false}) {
        SCOPED_TRACE(firstHeadless ? "first headless" : "first with a window");
        QProcess* first =
            firstHeadless ? startFirst({"--headless"}, m_env) : startFirst({}, offscreen());
        QByteArray firstSaid;
        for (const auto& v : variants) {
            SCOPED_TRACE(v.what);
            QProcessEnvironment env = offscreen();
            if (v.other == Other::runtimeFolder) {
                const QString other = m_home.filePath("other-runtime");
                QDir().mkpath(other);
                QFile::setPermissions(other,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                env.insert("XDG_RUNTIME_DIR", other);
            }
            if (v.other == Other::noRuntimeFolder) env.remove("XDG_RUNTIME_DIR");
            if (v.other == Other::handedOver) {
                if (::getuid() != 0) continue;
                ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
            }
            const Run headless = second({"--headless"}, env);
            EXPECT_EQ(headless.status, 1) << headless.err.toStdString();
            EXPECT_TRUE(headless.err.endsWith("A Korbelin már fut.\n"))
                << headless.err.toStdString();

            const Run window = second({}, env);
            if (firstHeadless) {
                EXPECT_EQ(window.status, 1) << window.err.toStdString();
                EXPECT_TRUE(window.err.endsWith(
                    "A Korbelin már fut ablak nélkül (--headless); előbb azt állítsd le.\n"))
                    << window.err.toStdString();
            } else {
                EXPECT_EQ(window.status, 0) << window.err.toStdString();
                EXPECT_TRUE(says(first, "showing the window", firstSaid))
                    << firstSaid.toStdString();
                firstSaid.clear();
            }
            if (v.other == Other::handedOver) {
                ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), ::getuid(), ::getgid()),
                          0);
            }
        }
        EXPECT_EQ(first->state(), QProcess::Running);
        stop(first);
    }
}

// A crash leaves the lock and the socket behind: the next start becomes the
// one mixer all the same, and a start after it is refused or shows its window.
TEST_F(WindowProcessTest, AStartAfterACrashBecomesTheOneMixer) {
    const QString runtime = m_home.filePath("XDG_RUNTIME_DIR/korbelin");
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "with a window");
        const QStringList arguments = headless ? QStringList{"--headless"} : QStringList{};
        const QProcessEnvironment env = headless ? m_env : offscreen();
        QProcess* crashed = startFirst(arguments, env);
        crashed->kill();
        ASSERT_TRUE(crashed->waitForFinished(20000));
        ASSERT_EQ(crashed->exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(QFile::exists(runtime + "/instance.sock"));
        ASSERT_TRUE(QFile::exists(runtime + "/instance.lock"));

        QProcess* next = startFirst(arguments, env);
        ASSERT_EQ(next->state(), QProcess::Running);
        const Run later = second(arguments, env);
        if (headless) {
            EXPECT_EQ(later.status, 1);
            EXPECT_EQ(later.err, "A Korbelin már fut.\n");
        } else {
            EXPECT_EQ(later.status, 0) << later.err.toStdString();
            EXPECT_TRUE(later.err.isEmpty()) << later.err.toStdString();
            QByteArray said;
            EXPECT_TRUE(says(next, "showing the window", said)) << said.toStdString();
        }
        EXPECT_EQ(next->state(), QProcess::Running);
        stop(crashed);
        stop(next);
    }
}

// --help and --version answer on standard output and leave: no display, no
// audio, no lock taken, also while a mixer runs.
TEST_F(WindowProcessTest, HelpAndVersionAnswerWithoutStartingTheMixer) {
    QProcessEnvironment env = m_env;
    env.remove("KORBELIN_AUDIO");
    const QString help = "Használat: korbelin";
    const QString version = "Korbelin " KORBELIN_VERSION " (" KORBELIN_BUILD_NUMBER ")\n";
    const struct {
        QStringList arguments;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--headless", "--help", "--version"}, true},
        {{"--selftest-tape", "/tmp/x", "--help"}, true},
        {{"--version"}, false},
        {{"--snapshot", "--help", "--version"}, false}, // "--help" is the picture's name
    };
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "beside a running mixer" : "nothing running");
        if (running) startFirst({"--headless"}, m_env);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString());
            const Run run = second(c.arguments, env);
            EXPECT_EQ(run.status, 0) << run.err.toStdString();
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            if (!c.help) {
                EXPECT_EQ(run.out, version);
                continue;
            }
            EXPECT_TRUE(run.out.startsWith(help)) << run.out.toStdString();
            for (const char* option :
                 {"--headless", "--hidden", "--snapshot FÁJL", "--selftest [ESZKÖZ-UID]",
                  "--selftest-loop", "--selftest-tape MAPPA", "--selftest-update [--install]",
                  "--help", "--version"})
                EXPECT_TRUE(run.out.contains(QString::fromUtf8(option))) << option;
        }
        if (!running) {
            EXPECT_FALSE(QFile::exists(m_home.filePath("XDG_RUNTIME_DIR/korbelin")));
            EXPECT_FALSE(QFile::exists(m_home.filePath("XDG_CONFIG_HOME/Korbelin")));
        }
    }
}

} // namespace
