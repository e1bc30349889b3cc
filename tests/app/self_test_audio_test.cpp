// The audio self tests in process, where the null audio system can be made
// to lack a default output or to fail: every path prints its FAIL line,
// returns 1 and leaves nothing built.
#include "app/self_test.h"
#include "tests/audio/audio_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class SelfTestAudio : public NullAudioTest {
protected:
    // Runs a self test with standard output captured; returns its status.
    int capture(const std::function<int()>& test) {
        testing::internal::CaptureStdout();
        const int status = test();
        const QString text = QString::fromStdString(testing::internal::GetCapturedStdout());
        lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return status;
    }
    void expectNothingLeft() {
        EXPECT_EQ(null().aggregateCount(), 0);
        EXPECT_EQ(null().tapCount(), 0);
        EXPECT_EQ(null().ioProcCount(), 0);
    }
    QStringList lines;
};

TEST_F(SelfTestAudio, WithoutDefaultOutputEveryAudioTestFailsBeforeBuilding) {
    QTemporaryDir work;
    const struct {
        const char* name;
        std::function<int()> test;
    } tests[] = {
        {"engine", [] { return SelfTest::run(std::nullopt); }},
        {"loop", [] { return SelfTest::loop(); }},
        {"tape", [&] { return SelfTest::tape(work.path()); }},
    };
    for (const auto& t : tests) {
        null().setDefaultDevice(false, kAudioObjectUnknown);
        EXPECT_EQ(capture(t.test), 1) << t.name;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), QStringLiteral("FAIL no default output")) << t.name;
        expectNothingLeft();
    }
    // The tape test wrote its tone before looking for the output.
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("tone440.wav"))));
}

TEST_F(SelfTestAudio, AudioSystemFailuresArePrintedWithTheirStatus) {
    QTemporaryDir work;
    const struct {
        const char* name;
        hal::NullSystem::Operation failing;
        std::function<int()> test;
        QString line;
    } cases[] = {
        {"engine", hal::NullSystem::Operation::CreateAggregate,
         [] { return SelfTest::run(std::nullopt); },
         QStringLiteral("FAIL Nem sikerült létrehozni a belső aggregált eszközt ('nope')")},
        {"tape", hal::NullSystem::Operation::DeviceStart,
         [&] { return SelfTest::tape(work.path()); },
         QStringLiteral("FAIL Nem sikerült elindítani a hangmotort ('nope')")},
    };
    for (const auto& c : cases) {
        null().failNext(c.failing, 0x6e6f7065); // 'nope'
        EXPECT_EQ(capture(c.test), 1) << c.name;
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.line) << c.name;
        expectNothingLeft();
    }
}

TEST_F(SelfTestAudio, LoopTestFailsWhenTheTapBringsNoChannels) {
    // A tap that cannot be created is reported as missing and the engine runs without it.
    null().failNext(hal::NullSystem::Operation::CreateProcessTap, -50);
    EXPECT_EQ(capture([] { return SelfTest::loop(); }), 1);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("tap created: false")));
    EXPECT_TRUE(lines[lines.size() - 2].contains(QStringLiteral("Loopback (rendszerhang) -50")));
    EXPECT_EQ(lines.last(), QStringLiteral("FAIL loopback tap not wired"));
    expectNothingLeft();
}

} // namespace
