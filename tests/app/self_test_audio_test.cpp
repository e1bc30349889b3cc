// The audio self tests in process, where the null audio system can be made
// to lack a default output or to fail: every path prints its FAIL line,
// returns 1 and leaves nothing built.
#include "app/self_test.h"
#include "tests/audio/audio_fixture.h"
#include "tests/media/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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

// Names and identifiers are printed as they are, whatever they hold.
TEST_F(SelfTestAudio, LinesShowNamesThatLookLikePlaceholders) {
    null().addDevice({QStringLiteral("odd.%1"), QStringLiteral("Mic %2 %1"), 2, 2});
    EXPECT_EQ(capture([] { return SelfTest::run(QStringLiteral("odd.%1")); }), 0);
    EXPECT_TRUE(lines.contains(QStringLiteral("  Mic %2 %1") + QString(31, u' ') +
                               QStringLiteral(" in:2  out:2   odd.%1")))
        << lines.join(u'\n').toStdString();
    const QString started = lines.filter(QStringLiteral("engine started: ")).value(0);
    EXPECT_TRUE(started.contains(QStringLiteral(", \"Mic %2 %1\""))) << started.toStdString();

    null().addProcess(
        {1234, QStringLiteral("org.example.odd"), QStringLiteral("Lejátszó %1"), true});
    capture([] { return SelfTest::loop(); });
    EXPECT_TRUE(lines.contains(QStringLiteral("audio processes: 1 — ▶Lejátszó %1")))
        << lines.join(u'\n').toStdString();
}

TEST_F(SelfTestAudio, TooFewCallbacksFailTheEngineTest) {
    // A device running at a tenth of its rate: about 14 of 140 callbacks.
    null().setIOSpeed(0.1);
    EXPECT_EQ(capture([] { return SelfTest::run(std::nullopt); }), 1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("FAIL too few callbacks (expected ≈140)"));
    expectNothingLeft();
}

TEST_F(SelfTestAudio, TapeTestWaitsForTheToneOnASlowDevice) {
    // The one-second tone takes two seconds to play here.
    null().setIOSpeed(0.5);
    QTemporaryDir work;
    EXPECT_EQ(capture([&] { return SelfTest::tape(work.path()); }), 0)
        << lines.join(u'\n').toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("PASS tape player → bus A2 → recorder round trip"));
    expectNothingLeft();
}

TEST_F(SelfTestAudio, TapeTestFailsOnABadRecording) {
    const struct {
        const char* what;
        rlim_t fileLimit; // 0: none
        bool deleteRecording;
        QString line;
    } cases[] = {
        // The tone file (88 KB) fits, half a second of the recording does.
        {"the disk fills up during the recording", 150000, false,
         QStringLiteral("FAIL tape round trip")},
        // The writer goes on into the unlinked file.
        {"the recording is deleted while it runs", 0, true,
         QStringLiteral("FAIL recording missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QStringList found = QDir(work.path()).entryList({QStringLiteral("Korbelin A2*")});
            if (!found.isEmpty() && QFile::remove(QDir(work.path()).filePath(found.first())))
                poll.stop();
        });
        if (c.deleteRecording) poll.start(1);
        int status = 0;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileLimit) limit.emplace(c.fileLimit);
            status = capture([&] { return SelfTest::tape(work.path()); });
        }
        EXPECT_EQ(status, 1) << lines.join(u'\n').toStdString();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), c.line);
        expectNothingLeft();
    }
}

} // namespace
