// The tape player's state machine with a test thread as the device: pause,
// seek, stop and the end of the file, the position it reports, and that no
// stale frame is played after the ring is emptied.
#include "audio/ca/audio_error.h"
#include "media/recorder.h"
#include "media/tape_player.h"
#include "media_test_support.h"

#include <QCoreApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using State = TapePlayer::State;

class TapePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player.engineRunning = [this] { return driver.running(); };
        player.onFinished = [this] { ++finished; };
    }

    QString noiseFile(const char* name, double seconds, double rate = 48000) {
        const QString path = home.path(name);
        source = mt::noise16(rate, 2, static_cast<int64_t>(seconds * rate), 5);
        mt::writeAudio(path, RecordFormat::wav16, source);
        return path;
    }

    mt::App app;
    mt::TempHome home;
    mt::EnginePtr engine = mt::makePlayerEngine(48000);
    mt::EngineDriver driver{engine.get(), 48000};
    TapePlayer player{engine.get()};
    int finished = 0;
    mt::Audio source;
};

TEST_F(TapePlayerTest, WithoutAFileOnlyLoadDoesAnything) {
    player.play();
    player.pause();
    player.seek(1, true);
    player.stop();
    player.close();
    EXPECT_EQ(player.state(), State::empty);
    EXPECT_EQ(player.position(), 0);
    EXPECT_EQ(player.duration(), 0);
    EXPECT_TRUE(player.url().isEmpty());
    EXPECT_EQ(kr_player_is_playing(engine.get()), 0);
    EXPECT_EQ(kr_player_queued(engine.get()), 0u);

    // The duration counts frames of the file's own rate.
    const QString path = noiseFile("short44k.wav", 0.75, 44100);
    player.load(path, 48000);
    EXPECT_EQ(player.state(), State::stopped);
    EXPECT_EQ(player.duration(), 0.75);
    EXPECT_EQ(player.url(), path);
    EXPECT_EQ(player.position(), 0);

    // A failed load leaves the player empty: the old file was closed first.
    EXPECT_THROW(player.load(home.path("missing.wav"), 48000), CA::AudioError);
    EXPECT_EQ(player.state(), State::empty);
    EXPECT_TRUE(player.url().isEmpty());
    EXPECT_EQ(player.duration(), 0);
}

TEST_F(TapePlayerTest, PauseHoldsPositionKeepsRingFullAndResumes) {
    player.load(noiseFile("long.wav", 5), 48000);
    player.play();
    ASSERT_TRUE(mt::spinUntil([&] { return player.position() > 0.3; }));
    player.pause();
    EXPECT_EQ(player.state(), State::paused);
    driver.waitCycles(2); // a cycle under way when pausing still plays
    const double held = player.position();
    // Feeding goes on while paused until the ring is full.
    ASSERT_TRUE(mt::spinUntil([&] { return kr_player_space(engine.get()) < 1024; }));
    driver.waitCycles(20);
    EXPECT_EQ(player.position(), held);
    player.play();
    EXPECT_EQ(player.state(), State::playing);
    EXPECT_TRUE(mt::spinUntil([&] { return player.position() > held + 0.1; }));
    EXPECT_EQ(finished, 0);
}

TEST_F(TapePlayerTest, SeekClampsAndKeepsOrChangesTheState) {
    player.load(noiseFile("long.wav", 5), 48000);
    struct Step {
        const char* what;
        std::function<void()> action;
        State state;
        double from, to; // expected position range right after the step
    };
    const Step steps[] = {
        {"seek while stopped", [&] { player.seek(2, true); }, State::stopped, 2, 2},
        {"play from stopped starts at 0", [&] { player.play(); }, State::playing, 0, 0.2},
        {"seek playing, resume", [&] { player.seek(1, true); }, State::playing, 1, 1.3},
        {"seek playing, no resume", [&] { player.seek(3, false); }, State::paused, 3, 3},
        {"negative goes to 0", [&] { player.seek(-2, true); }, State::paused, 0, 0},
        {"paused stays paused", [&] { player.seek(4, true); }, State::paused, 4, 4},
        {"play resumes where it was", [&] { player.play(); }, State::playing, 4, 4.3},
        {"beyond the end goes to the end", [&] { player.seek(99, true); }, State::playing, 5, 5.1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(player.state(), step.state);
        const double at = player.position();
        EXPECT_GE(at, step.from);
        EXPECT_LE(at, step.to);
        if (step.state == State::playing) {
            ASSERT_TRUE(mt::spinUntil([&] { return player.position() > at || finished > 0; }));
        }
    }
    // At the end the player stops itself.
    EXPECT_TRUE(mt::spinUntil([&] { return finished == 1; }));
    EXPECT_EQ(player.state(), State::stopped);
    EXPECT_EQ(player.position(), 0);
}

TEST_F(TapePlayerTest, EndOfFileStopsRewindsAndPlaysAgainFromTheStart) {
    player.load(noiseFile("short.wav", 0.25), 48000);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        player.play();
        ASSERT_TRUE(mt::spinUntil([&] { return finished == round; }));
        EXPECT_EQ(player.state(), State::stopped);
        EXPECT_EQ(player.position(), 0);
        EXPECT_EQ(kr_player_is_playing(engine.get()), 0);
    }
    // A stop after the end changes nothing.
    player.stop();
    EXPECT_EQ(player.state(), State::stopped);
    EXPECT_EQ(finished, 2);
}

// The end-of-file notice is already on its way when a seek that keeps playing
// comes first: the seek wins and the player plays on from there.
TEST_F(TapePlayerTest, SeekThatResumesBeatsAnEndNoticeAlreadyPosted) {
    player.load(noiseFile("short.wav", 0.25), 48000);
    player.play();
    // Wait without turning the event loop, so the notice stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kr_player_is_playing(engine.get()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kr_player_is_playing(engine.get()), 0);
    player.seek(0.1, true);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(player.state(), State::playing);
    EXPECT_GE(player.position(), 0.1);
    // The resumed run ends by itself.
    ASSERT_TRUE(mt::spinUntil([&] { return finished == 1; }));
    EXPECT_EQ(player.state(), State::stopped);
}

// Recording the bus while pausing, seeking and resuming: after the frames
// played before the pause come exactly the file's frames from the seek
// target on, with nothing stale from before the seek between them.
TEST_F(TapePlayerTest, SeekResumesAtTheExactFrameWithNothingStale) {
    const QString path = noiseFile("long.wav", 3);
    Recorder recorder(engine.get());
    const QString recording = recorder.start(1, RecordFormat::wav24, 48000, home.root(), "A2");
    player.load(path, 48000);
    player.play();
    ASSERT_TRUE(mt::spinUntil([&] { return player.position() > 0.2; }));
    player.pause();
    driver.waitCycles(2); // a cycle under way when pausing still plays
    // Paused, the engine takes nothing more: exactly this many were played.
    const auto before = std::llround(player.position() * 48000);
    player.seek(2, true);
    EXPECT_EQ(player.state(), State::paused);
    driver.waitCycles(10);
    player.play();
    ASSERT_TRUE(mt::spinUntil([&] { return finished == 1; }));
    driver.waitCycles(4);
    recorder.stop();

    const mt::Audio recorded = mt::readAudio(recording, 48000);
    std::vector<float> heard; // every frame that is not silence
    for (int64_t i = 0; i < recorded.frames(); ++i)
        if (recorded.at(i, 0) != 0 || recorded.at(i, 1) != 0)
            heard.insert(heard.end(), {recorded.at(i, 0), recorded.at(i, 1)});
    const auto heardFrames = static_cast<int64_t>(heard.size() / 2);
    const int64_t tail = source.frames() - 2 * 48000;
    ASSERT_EQ(heardFrames, before + tail);
    for (int64_t i = 0; i < heardFrames; ++i) {
        const int64_t at = i < before ? i : 2 * 48000 + (i - before);
        ASSERT_EQ(heard[2 * i], source.at(at, 0)) << "heard frame " << i << " of " << before;
        ASSERT_EQ(heard[2 * i + 1], source.at(at, 1)) << "heard frame " << i << " of " << before;
    }
}

// An engine that claims to run but never answers: every flush falls back to
// emptying the ring directly after its wait, and nothing hangs.
TEST_F(TapePlayerTest, FlushFallsBackWhenTheEngineDoesNotAnswer) {
    driver.stop();
    player.engineRunning = [] { return true; };
    player.load(noiseFile("long.wav", 1), 48000);
    player.play();
    ASSERT_TRUE(mt::spinUntil([&] { return kr_player_queued(engine.get()) > 0; }));
    player.stop();
    EXPECT_EQ(player.state(), State::stopped);
    EXPECT_EQ(kr_player_queued(engine.get()), 0u);
    EXPECT_EQ(kr_player_consumed_frames(engine.get()), 0u);
}

} // namespace
