// The korbelin executable run as a user would: each self test on the null
// audio system, checked by exit status and its PASS or FAIL line.
#include "tests/app/korbelin_process.h"
#include "tests/child_environment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The null audio system and a private home for every run.
KorbelinRun runKorbelin(const QStringList& arguments, const QString& home) {
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("KORBELIN_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("HOME"), home);
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(xdg), home + QLatin1Char('/') + QString::fromLatin1(xdg));
    return runKorbelin(arguments, env);
}

TEST(SelfTestProcess, EachSelfTestOnTheNullAudioSystem) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString work = home.filePath(QStringLiteral("tape work/ünï"));
    const struct {
        QStringList arguments;
        int status;
        QString header, last;
    } cases[] = {
        {{QStringLiteral("--selftest")},
         0,
         QStringLiteral("== Korbelin self test =="),
         QStringLiteral("PASS engine runs (expected ≈140 callbacks)")},
        {{QStringLiteral("--selftest-loop")},
         0,
         QStringLiteral("== Korbelin loopback test =="),
         QStringLiteral("PASS loopback tap is part of the engine aggregate")},
        {{QStringLiteral("--selftest-tape"), work},
         0,
         QStringLiteral("== Korbelin tape test =="),
         QStringLiteral("PASS tape player → bus A2 → recorder round trip")},
        // A development build has no release channel.
        {{QStringLiteral("--selftest-update")},
         1,
         QStringLiteral("== Korbelin update test =="),
         QStringLiteral("FAIL updater disabled: Ebben a buildben nincs frissítési csatorna "
                        "beállítva.")},
    };
    for (const auto& c : cases) {
        const KorbelinRun o = runKorbelin(c.arguments, home.path());
        const QStringList lines = o.lines();
        const std::string name = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(o.status, c.status) << name << "\n" << o.output.toStdString();
        ASSERT_FALSE(lines.isEmpty()) << name;
        EXPECT_EQ(lines.first(), c.header) << name;
        EXPECT_EQ(lines.last(), c.last) << name << "\n" << o.output.toStdString();
    }
    // The engine test routed A2 to the device named after --selftest.
    const KorbelinRun a2 = runKorbelin(
        {QStringLiteral("--selftest"), QStringLiteral("Korbelin_B2_Feed")}, home.path());
    EXPECT_EQ(a2.status, 0);
    EXPECT_TRUE(a2.output.contains(QStringLiteral("\"Korbelin B2 (mixer side)\"")))
        << a2.output.toStdString();
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("/tone440.wav")));
}

// Without a display the desktop branch cannot open its window: it says so on
// standard error and exits 2 rather than run a mixer nobody can see.
TEST(SelfTestProcess, WithoutSelfTestTheDesktopBranchRefusesToPretend) {
    QTemporaryDir home;
    QProcessEnvironment env = childEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("KORBELIN_AUDIO"), QStringLiteral("null"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const QStringList& arguments :
         {QStringList{}, QStringList{QStringLiteral("--selftest-tape")},
          QStringList{QStringLiteral("--snapshot")}}) {
        const KorbelinRun o = runKorbelin(arguments, env);
        EXPECT_EQ(o.status, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(o.output.isEmpty());
    }
}

} // namespace
