// The deck: the recorder's controls while recording, the transport's
// enabled states through a file's life, and scrubbing the position bar with
// the pointer or the keys.
#include "media/audio_file_writer.h"
#include "tests/ui/panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/deck_view.h"
#include "ui/field_menu.h"
#include "ui/knob.h"
#include "ui/player_panel.h"
#include "ui/player_progress.h"
#include "ui/recorder_panel.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QPushButton>
#include <cmath>

namespace {

// Keeps the event loop turning while it waits, so timers and queued signals still arrive. It
// returns as soon as `done` holds, or false once `ms` have passed.
template <typename Predicate> bool waitFor(Predicate done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

class DeckViewTest : public PanelTest {
protected:
    // Strip 5 is the player's own: its gain is what the panel's volume knob turns. The fixture
    // owns the view, so the reference holds until the next call or TearDown().
    DeckView& deck(MixerModel& m) {
        m_deck = std::make_unique<DeckView>(&m, m.strips()[5]);
        m_deck->resize(1480, 130);
        m_deck->show();
        return *m_deck;
    }
    MixerModel& running() {
        MixerModel& m = makeModel(true);
        // A function that returns a value cannot use ASSERT, so a failed start is recorded here
        // and the test carries on.
        EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        return m;
    }
    // A quiet 20 s file, enough to scrub in.
    QString toneFile() {
        const QString path = m_dir.filePath(QStringLiteral("tone.wav"));
        AudioFileWriter file(path, RecordFormat::wav16, 8000);
        // 8000 frames a second for 20 s in two channels make 320,000 interleaved samples.
        std::vector<float> frames(8000 * 20 * 2, 0.0f);
        // Each pass fills one frame, the same sample left and right. As `i` grows by 2, the phase
        // moves 0.2 radians a frame, a tone of about 255 Hz.
        for (size_t i = 0; i < frames.size(); i += 2)
            frames[i] = frames[i + 1] = 0.1f * float(std::sin(double(i) * 0.1));
        // The length is passed in frames, not samples: 320,000 / 2 = 160,000.
        file.write(frames.data(), int(frames.size() / 2));
        // Closed before the path is returned, so the player loads a finished file.
        file.close();
        return path;
    }
    void TearDown() override {
        // The view was built on the fixture's model, so it goes before the base class tears down.
        m_deck.reset();
        PanelTest::TearDown();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<DeckView> m_deck;
};

TEST_F(DeckViewTest, TransportFollowsThePlayerState) {
    MixerModel& m = running();
    PlayerPanel& p = *deck(m).player();
    // The expected face of the transport in one state: the play button's icon, then whether play,
    // stop and the position bar are enabled.
    struct Expect {
        const char* icon;
        bool play, stop, bar;
    };
    auto check = [&](const char* when, Expect e) {
        EXPECT_EQ(p.playButton()->iconName(), e.icon) << when;
        EXPECT_EQ(p.playButton()->isEnabled(), e.play) << when;
        EXPECT_EQ(p.stopButton()->isEnabled(), e.stop) << when;
        EXPECT_EQ(p.progress()->bar()->isEnabled(), e.bar) << when;
    };
    check("empty", {"play.fill", false, false, false});
    EXPECT_EQ(p.fileName()->text(), "Nincs betöltött fájl");
    EXPECT_EQ(p.progress()->lengthLabel()->text(), "0:00");
    // Play is disabled without a file, so this click must leave the player empty.
    QTest::mouseClick(p.playButton(), Qt::LeftButton);
    EXPECT_EQ(m.playerState(), TapePlayer::State::empty);

    m.loadPlayerFile(toneFile());
    // Read straight after the call, before the event loop runs again: the loading text shows at
    // once, and the file's name replaces it when the state turns to stopped.
    EXPECT_EQ(p.fileName()->text(), "Betöltés: tone.wav…");
    ASSERT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::stopped; }));
    // A stopped player has nothing to stop, yet its bar is enabled, so a start position can be
    // chosen before playing.
    check("stopped", {"play.fill", true, false, true});
    EXPECT_EQ(p.fileName()->text(), "tone.wav");
    EXPECT_EQ(p.progress()->lengthLabel()->text(), "0:20");
    QTest::mouseClick(p.playButton(), Qt::LeftButton);
    ASSERT_EQ(m.playerState(), TapePlayer::State::playing);
    check("playing", {"pause.fill", true, true, true});
    QTest::mouseClick(p.playButton(), Qt::LeftButton);
    ASSERT_EQ(m.playerState(), TapePlayer::State::paused);
    // Paused differs from stopped in that the stop button stays enabled, and from playing in the
    // icon alone.
    check("paused", {"play.fill", true, true, true});
    QTest::mouseClick(p.stopButton(), Qt::LeftButton);
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped);
    check("stopped again", {"play.fill", true, false, true});
}

TEST_F(DeckViewTest, ScrubSeeksOnceOnRelease) {
    MixerModel& m = running();
    PlayerPanel& p = *deck(m).player();
    m.loadPlayerFile(toneFile());
    ASSERT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::stopped; }));
    PositionBar* bar = p.progress()->bar();
    const double length = m.playerDuration();
    // The positions and the "0:10" text below assume a file of about 20 s.
    ASSERT_GT(length, 19);
    const int w = bar->width();
    const int y = bar->height() / 2;

    // While dragging, the text follows the pointer and the player stays put.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(w / 4, y));
    // The half second is a margin for the text: cutting to a whole pixel loses less than 20 / w
    // seconds, so on any bar wider than 40 pixels the time stays between 10 and 10.5 s and reads
    // 0:10.
    const int x = int(w * 0.525); // 10.5 s into 20 s
    QTest::mouseMove(bar, QPoint(x, y));
    // scrub() holds a value just during a drag, so it is asserted before it is dereferenced.
    ASSERT_TRUE(bar->scrub());
    EXPECT_NEAR(*bar->scrub(), length * x / w, 1e-6);
    EXPECT_EQ(p.progress()->positionLabel()->text(), "0:10");
    // The pointer is already at about 10.5 s, but no seek has reached the player; the release
    // sends it and clears the scrub value.
    EXPECT_EQ(m.player().position(), 0.0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, y));
    EXPECT_FALSE(bar->scrub());
    EXPECT_NEAR(m.player().position(), length * x / w, 0.05);
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped);

    // Past either end: the ends of the file.
    const struct {
        int x;
        double target;
    } ends[] = {{-200, 0.0}, {w + 200, length}};
    // Each drag starts inside the bar and ends 200 points outside it, so the target has to be
    // clamped: to 0 on the left, to the full length on the right.
    for (const auto& end : ends) {
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(w / 3, y));
        QTest::mouseMove(bar, QPoint(end.x, y));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(end.x, y));
        EXPECT_NEAR(m.player().position(), end.target, 0.05) << end.x;
    }
}

// From the keyboard the position bar seeks at once, from where the player is,
// and leaves it playing or stopped as it was.
TEST_F(DeckViewTest, SliderKeysSeekAndTurnTheVolume) {
    MixerModel& m = running();
    PlayerPanel& p = *deck(m).player();
    PositionBar* bar = p.progress()->bar();
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(m.player().position(), 0.0) << "an empty player ignores the keys";

    m.loadPlayerFile(toneFile());
    ASSERT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::stopped; }));
    const double length = m.playerDuration();
    // The rows build on each other, each starting where the last one ended: 0 + 5 = 5, + 1 = 6, -
    // 5 = 1, then - 5 is held at 0. Reordering them changes the expected positions. Ctrl+Left
    // steps 25 s, more than the 20 s file, so it lands on 0.
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double position;
    } keys[] = {
        {"right", Qt::Key_Right, {}, 5},
        {"Shift is finer", Qt::Key_Right, Qt::ShiftModifier, 6},
        {"left", Qt::Key_Left, {}, 1},
        {"not before the start", Qt::Key_Left, {}, 0},
        {"End", Qt::Key_End, {}, length},
        {"Home", Qt::Key_Home, {}, 0},
        {"Page Up, not past the end", Qt::Key_PageUp, {}, length},
        {"Ctrl is larger", Qt::Key_Left, Qt::ControlModifier, length - 25 < 0 ? 0 : length - 25},
    };
    for (const auto& k : keys) {
        QTest::keyClick(bar, k.key, k.mods);
        // No wait comes between the key and this check, as a key press seeks without the delay a
        // drag has until its release.
        EXPECT_NEAR(m.player().position(), k.position, 0.05) << k.what;
    }
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped) << "seeking does not start it";
    QTest::mouseClick(p.playButton(), Qt::LeftButton);
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(m.playerState(), TapePlayer::State::playing) << "nor stop it";
    QTest::mouseClick(p.stopButton(), Qt::LeftButton);

    StripModel* strip = m.strips()[5];
    strip->setGainDb(-6);
    QTest::keyClick(p.volumeKnob(), Qt::Key_Up, Qt::ControlModifier);
    // One step is 72 / 50 = 1.44 dB and Ctrl makes it five, 7.2 dB, so -6 becomes +1.2.
    EXPECT_NEAR(strip->gainDb(), -6 + 5 * 72.0 / 50, 1e-4) << "five steps of the 72 dB range";
    QTest::keyClick(p.volumeKnob(), Qt::Key_Home);
    EXPECT_EQ(strip->gainDb(), -60);
}

TEST_F(DeckViewTest, RecorderWhileRecording) {
    MixerModel& m = running();
    // Set before the recording starts, so the take lands in the temporary folder, which is removed
    // with the fixture. The file line shows just the folder's last part.
    m.setRecordFolder(m_dir.filePath(QStringLiteral("takes")));
    RecorderPanel& r = *deck(m).recorder();
    EXPECT_EQ(r.clock()->text(), "00:00:00");
    EXPECT_FALSE(r.recMark()->isVisible());
    EXPECT_EQ(r.fileLine()->text(), "takes");
    EXPECT_EQ(r.sourceChip(3)->toolTip(), "A(z) B1 busz felvétele");

    QTest::mouseClick(r.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(m.isRecording());
    EXPECT_TRUE(r.recMark()->isVisible());
    EXPECT_FALSE(r.formatMenu()->isEnabled());
    EXPECT_EQ(r.recordButton()->toolTip(), "Felvétel leállítása");
    // The bus can still be switched while recording.
    QTest::mouseClick(r.sourceChip(3), Qt::LeftButton);
    EXPECT_EQ(m.recordSource(), 3);
    // Exactly one chip may be lit, so the other four are checked as well as the new source.
    for (int bus = 0; bus < 5; ++bus)
        EXPECT_EQ(r.sourceChip(bus)->graphicsEffect()->isEnabled(), bus == 3) << "lit: " << bus;
    // The clock shows whole seconds, so it needs a real wait before its text can change.
    EXPECT_TRUE(waitFor([&] { return r.clock()->text() != "00:00:00"; }));

    QTest::mouseClick(r.recordButton(), Qt::LeftButton);
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(r.clock()->text(), "00:00:00");
    EXPECT_TRUE(r.formatMenu()->isEnabled());
    // The path is optional, so it is asserted before the next line dereferences it.
    ASSERT_TRUE(m.lastRecording());
    EXPECT_EQ(r.fileLine()->toolTip(), QFileInfo(*m.lastRecording()).fileName());
}

} // namespace
