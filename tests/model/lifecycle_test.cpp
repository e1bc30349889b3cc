// The engine's lifecycle as routing, devices and the user change things:
// debounced rebuilds, plan comparison, the user's stop, rate changes, start
// messages and changes that arrive while a start is still waiting.
#include "audio/engine_controller.h"
#include "media/recorder.h"
#include "tests/model/model_fixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

namespace {

class LifecycleTest : public ModelTest {
protected:
    // A running model with no rebuild or save pending.
    MixerModel& runningModel() {
        MixerModel& m = makeModel();
        EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        EXPECT_TRUE(waitFor([&] { return !m.rebuildPending() && !m.savePending(); }));
        return m;
    }
    // Waits until a pending rebuild has run.
    bool rebuildDone(MixerModel& m) {
        return waitFor([&] { return !m.rebuildPending(); });
    }
};

TEST_F(LifecycleTest, ABurstOfRoutingChangesRebuildsOnce) {
    MixerModel& m = runningModel();
    QSignalSpy starts(&m, &MixerModel::startAttempted);
    m.strips()[1]->setDeviceUID(QStringLiteral("null.input"));
    m.strips()[1]->setChannelLeft(1);
    m.buses()[1]->setDeviceUID(QStringLiteral("null.output"));
    EXPECT_EQ(starts.count(), 0);
    ASSERT_TRUE(rebuildDone(m));
    ASSERT_EQ(starts.count(), 1);
    const RoutingPlan plan = starts[0][0].value<RoutingPlan>();
    EXPECT_EQ(plan.strips[1], (RoutingPlan::Source{QStringLiteral("null.input"), 1, 1}));
    EXPECT_EQ(plan.buses[1], (RoutingPlan::Sink{QStringLiteral("null.output"), 0}));
    EXPECT_TRUE(m.status().isRunning());
}

TEST_F(LifecycleTest, DeviceChangesRebuildOnlyWhenThePlanChanges) {
    MixerModel& m = runningModel();
    QSignalSpy starts(&m, &MixerModel::startAttempted);
    m.strips()[1]->setDeviceUID(QStringLiteral("usb.mic"));
    ASSERT_TRUE(rebuildDone(m));
    ASSERT_EQ(starts.count(), 1); // without the device: a plan without strip 1

    // A device nobody uses: the list changes, the plan does not.
    null().addDevice({QStringLiteral("unused"), QStringLiteral("Unused"), 2, 2});
    ASSERT_TRUE(waitFor([&] { return m.device(QStringLiteral("unused")).has_value(); }));
    EXPECT_FALSE(m.rebuildPending());

    // The device strip 1 waits for: one rebuild, with the device in the plan.
    null().addDevice({QStringLiteral("usb.mic"), QStringLiteral("USB"), 2, 0});
    ASSERT_TRUE(waitFor([&] { return m.device(QStringLiteral("usb.mic")).has_value(); }));
    EXPECT_TRUE(m.rebuildPending());
    ASSERT_TRUE(rebuildDone(m));
    ASSERT_EQ(starts.count(), 2);
    EXPECT_TRUE(m.lastPlan()->strips[1]);
}

TEST_F(LifecycleTest, UserStopHoldsOffRebuildsUntilTheUserStarts) {
    MixerModel& m = runningModel();
    m.strips()[1]->setDeviceUID(QStringLiteral("usb.mic"));
    ASSERT_TRUE(rebuildDone(m));
    m.stopEngine();
    EXPECT_TRUE(m.userStopped());
    EXPECT_EQ(m.status(), EngineStatus::stopped());
    EXPECT_FALSE(m.controller().isRunning());

    QSignalSpy starts(&m, &MixerModel::startAttempted);
    null().addDevice({QStringLiteral("usb.mic"), QStringLiteral("USB"), 2, 0});
    ASSERT_TRUE(waitFor([&] { return m.device(QStringLiteral("usb.mic")).has_value(); }));
    EXPECT_TRUE(m.savePending());
    EXPECT_FALSE(m.rebuildPending());
    EXPECT_EQ(starts.count(), 0);

    m.toggleEngine();
    EXPECT_FALSE(m.userStopped());
    EXPECT_TRUE(m.status().isRunning());
    EXPECT_EQ(starts.count(), 1);
    EXPECT_TRUE(m.lastPlan()->strips[1]);
}

TEST_F(LifecycleTest, AStopAlsoCancelsAPendingRebuild) {
    MixerModel& m = runningModel();
    m.strips()[1]->setChannelLeft(1);
    ASSERT_TRUE(m.rebuildPending());
    m.stopEngine();
    EXPECT_FALSE(m.rebuildPending());
    EXPECT_FALSE(m.controller().isRunning());
}

TEST_F(LifecycleTest, RateChangeEndsTheRecordingAndReplaysTheFile) {
    MixerModel& m = runningModel();
    const QString file = homePath() + QStringLiteral("/tone.wav");
    writeToneFile(file, 48000, 2.0);
    m.setRecordFolder(homePath() + QStringLiteral("/rec"));
    ASSERT_EQ(loadPlayer(m, file), std::nullopt);
    m.playPlayer();
    m.startRecording();
    ASSERT_TRUE(m.isRecording());
    ASSERT_EQ(m.playerState(), TapePlayer::State::playing);

    QList<TapePlayer::State> states;
    QObject::connect(&m, &MixerModel::playerStateChanged,
                     [&](TapePlayer::State s) { states << s; });
    m.setSampleRate(44100);
    ASSERT_TRUE(rebuildDone(m));
    EXPECT_FALSE(m.isRecording());
    EXPECT_TRUE(QFileInfo::exists(*m.lastRecording()));
    ASSERT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::playing; }));
    // Closed, loaded again for the new rate, playing again from the start.
    EXPECT_EQ(states,
              (QList<TapePlayer::State>{TapePlayer::State::empty, TapePlayer::State::stopped,
                                        TapePlayer::State::playing}));
    EXPECT_EQ(m.player().engineRate(), m.status().report.sampleRate);
    EXPECT_EQ(m.playerFileName(), QStringLiteral("tone.wav"));

    // A paused file comes back stopped at its beginning.
    m.pausePlayer();
    m.setSampleRate(48000);
    ASSERT_TRUE(rebuildDone(m));
    ASSERT_TRUE(waitFor([&] { return !m.playerLoading(); }));
    EXPECT_EQ(m.playerState(), TapePlayer::State::stopped);
    EXPECT_EQ(m.player().engineRate(), 48000);
    EXPECT_EQ(m.player().position(), 0.0);
}

TEST_F(LifecycleTest, TheGrantedRateIsReported) {
    // The clock device runs at 44100 Hz and does not take another rate.
    null().setRateChangeDelay(-1);
    const AudioObjectID slow = null().addDevice({QStringLiteral("slow.out"), QStringLiteral("Slow"),
                                                 0, 2, kAudioDeviceTransportTypeBuiltIn, 44100});
    (void)slow;
    MixerModel& m = runningModel();
    m.buses()[0]->setDeviceUID(QStringLiteral("slow.out"));
    ASSERT_TRUE(rebuildDone(m));
    ASSERT_TRUE(m.status().isRunning());
    EXPECT_EQ(m.status().report.sampleRate, 44100);
    EXPECT_EQ(m.message(),
              QStringLiteral("A hangkártya 44100 Hz-en fut (a kért 48000 Hz helyett)."));
}

TEST_F(LifecycleTest, UnreachableDevicesMessageComesAndGoesOtherMessagesStay) {
    MixerModel& m = runningModel();
    const AudioObjectID usb =
        null().addDevice({QStringLiteral("usb.mic"), QStringLiteral("USB"), 2, 0});
    ASSERT_TRUE(waitFor([&] { return m.device(QStringLiteral("usb.mic")).has_value(); }));
    m.strips()[1]->setDeviceUID(QStringLiteral("usb.mic"));
    // The device leaves before the model hears of it: the start misses it.
    null().removeDevice(usb);
    m.rebuildNow();
    ASSERT_TRUE(m.status().isRunning());
    EXPECT_EQ(m.message(), QStringLiteral("Nem érhető el: usb.mic"));

    // A start with nothing missing clears exactly that message. (The strip
    // lets go of the device first: one still chosen is announced as gone.)
    m.strips()[1]->setDeviceUID(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !m.device(QStringLiteral("usb.mic")).has_value(); }));
    m.rebuildNow();
    EXPECT_FALSE(m.message());

    m.setMessage(QStringLiteral("Elérhető a Korbelin 2.0"));
    m.rebuildNow();
    EXPECT_EQ(m.message(), QStringLiteral("Elérhető a Korbelin 2.0"));
}

TEST_F(LifecycleTest, WithoutAudioRoutingOnlySaves) {
    MixerModel& m = makeModel(false);
    QSignalSpy starts(&m, &MixerModel::startAttempted);
    m.strips()[0]->setChannelLeft(1);
    EXPECT_TRUE(m.savePending());
    EXPECT_FALSE(m.rebuildPending());
    m.rebuildNow();
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(m.status(), EngineStatus::stopped());
}

TEST_F(LifecycleTest, RebuildAndStopArrivingDuringAStart) {
    // Aggregates take a while to gather their devices, so the controller's
    // start waits with the event loop running; the timers fire inside it.
    null().setSubDevicesDelay(0.2);
    MixerModel& m = runningModel();
    QSignalSpy starts(&m, &MixerModel::startAttempted);

    // A routing change and a rebuild during the start: once the start has
    // returned, one more start runs with the newest plan.
    QTimer::singleShot(0, &m, [&] {
        m.buses()[1]->setDeviceUID(QStringLiteral("null.output"));
        m.rebuildNow();
    });
    m.rebuildNow();
    EXPECT_EQ(starts.count(), 2);
    EXPECT_TRUE(m.status().isRunning());
    EXPECT_EQ(*m.lastPlan(), m.makePlan());
    EXPECT_TRUE(m.lastPlan()->buses[1]);
    EXPECT_TRUE(m.controller().isRunning());

    // A stop during the start: the stop stands and the engine stays down.
    QTimer::singleShot(0, &m, [&] { m.stopEngine(); });
    m.rebuildNow();
    EXPECT_EQ(m.status(), EngineStatus::stopped());
    EXPECT_TRUE(m.userStopped());
    EXPECT_FALSE(m.controller().isRunning());
    // Nothing restarts it afterwards: the interrupted start was the only one,
    // and no rebuild waits to run.
    EXPECT_EQ(starts.count(), 3);
    EXPECT_FALSE(m.rebuildPending());

    // A stop and then the user's start during one start: the start wins.
    QTimer::singleShot(0, &m, [&] {
        m.stopEngine();
        m.startEngine();
    });
    m.startEngine();
    EXPECT_TRUE(m.status().isRunning());
    EXPECT_TRUE(m.controller().isRunning());
}

TEST_F(LifecycleTest, ShutdownSavesAndNothingRestartsTheEngine) {
    MixerModel& m = runningModel();
    m.strips()[2]->setName(QStringLiteral("Dob"));
    m.strips()[2]->setChannelLeft(1);
    ASSERT_TRUE(m.rebuildPending());
    m.shutdown();
    EXPECT_FALSE(m.controller().isRunning());
    EXPECT_EQ(decodeMixerState(*loadStoredMixerState())->strips[2].name, QStringLiteral("Dob"));
    m.rebuildNow();
    EXPECT_FALSE(m.controller().isRunning());
}

} // namespace
