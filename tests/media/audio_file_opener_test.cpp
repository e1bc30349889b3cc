// Files for the player open off the calling thread: a file whose open never
// returns (a FIFO with no writer stands in for a stalled network mount)
// holds up nothing, a newer request supersedes it, and an opener that goes
// away delivers nothing more.
#include "media/audio_file_opener.h"
#include "media_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Predicate> bool waitFor(Predicate done, int ceilingMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ceilingMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class AudioFileOpenerTest : public ::testing::Test {
protected:
    QString toneFile(const char* name, double rate, double seconds) {
        const QString path = home.path(name);
        mt::writeAudio(path, RecordFormat::wav16, mt::tone(rate, 2, seconds, 440, 0.5));
        return path;
    }
    // A FIFO: opening it for reading blocks until someone opens it to write.
    QString stalledFile() {
        const QString path = home.path("stalled.wav");
        EXPECT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        return path;
    }
    // Lets a reader blocked on the FIFO go on (it then sees an empty file).
    static void release(const QString& fifo) {
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }

    mt::App app;
    mt::TempHome home;
    QObject receiver;
};

TEST_F(AudioFileOpenerTest, OpensForTheRateAndReportsWhatFailed) {
    AudioFileOpener opener(&receiver);
    std::optional<AudioFileOpener::Outcome> got;
    opener.open(toneFile("tone.wav", 44100, 0.5), 48000,
                [&](AudioFileOpener::Outcome o) { got = std::move(o); });
    EXPECT_TRUE(opener.busy());
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(opener.busy());
    ASSERT_TRUE(got->file);
    EXPECT_FALSE(got->error);
    EXPECT_EQ(got->file->fileRate(), 44100);
    EXPECT_EQ(got->file->lengthFrames(), 22050);

    got.reset();
    opener.open(home.path("missing.wav"), 48000,
                [&](AudioFileOpener::Outcome o) { got = std::move(o); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->file);
    ASSERT_TRUE(got->error);
    EXPECT_EQ(got->error->message, QStringLiteral("A fájl nem nyitható meg"));
    EXPECT_FALSE(got->superseded);
}

TEST_F(AudioFileOpenerTest, AStalledOpenIsSupersededAndHoldsUpNothing) {
    const QString fifo = stalledFile();
    AudioFileOpener opener(&receiver);
    std::optional<AudioFileOpener::Outcome> first, second;
    // Returns at once although the open below cannot finish.
    opener.open(fifo, 48000, [&](AudioFileOpener::Outcome o) { first = std::move(o); });
    EXPECT_TRUE(opener.busy());
    EXPECT_FALSE(first);

    opener.open(toneFile("tone.wav", 48000, 0.25), 48000,
                [&](AudioFileOpener::Outcome o) { second = std::move(o); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->superseded);
    EXPECT_FALSE(first->file);
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    ASSERT_TRUE(second->file);
    EXPECT_EQ(second->file->lengthFrames(), 12000);

    // The stalled open ends later; its outcome is not delivered.
    release(fifo);
    second.reset();
    opener.open(toneFile("marker.wav", 48000, 0.5), 48000,
                [&](AudioFileOpener::Outcome o) { second = std::move(o); });
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    ASSERT_TRUE(second->file);
    EXPECT_EQ(second->file->lengthFrames(), 24000);
}

TEST_F(AudioFileOpenerTest, AnOpenerThatGoesAwayDeliversNothing) {
    const QString fifo = stalledFile();
    bool called = false;
    {
        AudioFileOpener opener(&receiver);
        opener.open(fifo, 48000, [&](AudioFileOpener::Outcome) { called = true; });
    }
    release(fifo);
    // A later opener on the same receiver hears only its own outcome.
    AudioFileOpener later(&receiver);
    std::optional<AudioFileOpener::Outcome> got;
    later.open(toneFile("tone.wav", 48000, 0.25), 48000,
               [&](AudioFileOpener::Outcome o) { got = std::move(o); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_TRUE(got->file);
    EXPECT_FALSE(called);
}

} // namespace
