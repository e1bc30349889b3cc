// The engine and tape self tests on real PipeWire, inside the private session
// that scripts/pipewire-session runs; skipped anywhere else.
#include "tests/app/korbelin_process.h"
#include "tests/child_environment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SelfTestOnPipeWire, EngineAndTapeTestsPass) {
    if (qEnvironmentVariable("KORBELIN_PIPEWIRE_SESSION").isEmpty())
        GTEST_SKIP() << "no private PipeWire session (run through scripts/pipewire-session)";
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("KORBELIN_AUDIO"), QStringLiteral("pipewire"));
    QTemporaryDir work;
    const struct {
        QStringList arguments;
        QString pass;
    } cases[] = {
        {{QStringLiteral("--selftest")}, QStringLiteral("PASS engine runs (expected ≈")},
        {{QStringLiteral("--selftest-tape"), work.path()},
         QStringLiteral("PASS tape player → bus A2 → recorder round trip")},
    };
    for (const auto& c : cases) {
        const KorbelinRun run = runKorbelin(c.arguments, env);
        const std::string shown = run.output.toStdString();
        EXPECT_EQ(run.status, 0) << shown;
        ASSERT_FALSE(run.lines().isEmpty()) << shown;
        EXPECT_TRUE(run.lines().last().startsWith(c.pass)) << shown;
    }
    // The engine ran on the session's own default sink and the driver's B1 feed.
    const KorbelinRun engine = runKorbelin({QStringLiteral("--selftest")}, env);
    EXPECT_TRUE(engine.output.contains(QStringLiteral("Korbelin_B1_Feed=ok")))
        << engine.output.toStdString();
}

} // namespace
