// The engine controller called again from inside its own start or stop, as a
// timer or device notice can do while a wait runs the event loop: the newest
// call wins, nothing of the older call survives, and at most one I/O
// procedure exists.
#include "audio/engine_controller.h"
#include "audio/hal/system.h"
#include "audio_fixture.h"

#include <QTimer>
#include <functional>

namespace {

using hal::NullSystem;
using Call = NullSystem::Call;

const QString kBox = QStringLiteral("box.four");

// The older call: both null devices, a loop tap and a rate change.
RoutingPlan olderPlan() {
    RoutingPlan p;
    p.strips.resize(7);
    p.buses.resize(5);
    p.buses[0] = RoutingPlan::Sink{QStringLiteral("null.output"), 0};
    p.strips[0] = RoutingPlan::Source{QStringLiteral("null.input"), 0, 1};
    p.loop = RoutingPlan::LoopTap{true, {}, {}, false};
    p.sampleRate = 44100;
    return p;
}

// The newer call: one four-channel device, strip 0 on its channels 2 and 3.
RoutingPlan newerPlan() {
    RoutingPlan p;
    p.strips.resize(7);
    p.buses.resize(5);
    p.buses[0] = RoutingPlan::Sink{kBox, 0};
    p.strips[0] = RoutingPlan::Source{kBox, 2, 3};
    return p;
}

// Where the newer call arrives: inside one of the controller's own waits
// (the part it waits for comes late) or inside a backend operation.
enum class Wait { None, SubDevices, Rate, TapChannels };
struct Point {
    const char* what;
    bool outerIsStop;
    Wait wait;
    Call call;
};

const Point kPoints[] = {
    {"start: destroying the old aggregate", false, Wait::None, Call::DestroyAggregate},
    {"start: destroying the old tap", false, Wait::None, Call::DestroyProcessTap},
    {"start: creating the tap", false, Wait::None, Call::CreateProcessTap},
    {"start: creating the aggregate", false, Wait::None, Call::CreateAggregate},
    {"start: waiting for sub-devices", false, Wait::SubDevices, Call{}},
    {"start: setting the rate", false, Wait::None, Call::SetNominalRate},
    {"start: waiting for the rate", false, Wait::Rate, Call{}},
    {"start: setting the buffer size", false, Wait::None, Call::SetBufferFrames},
    {"start: waiting for the tap's channels", false, Wait::TapChannels, Call{}},
    {"start: registering the procedure", false, Wait::None, Call::CreateIOProc},
    {"start: starting the device", false, Wait::None, Call::DeviceStart},
    {"stop: destroying the aggregate", true, Wait::None, Call::DestroyAggregate},
    {"stop: destroying the tap", true, Wait::None, Call::DestroyProcessTap},
};

enum class Newer { Start, FailingStart, Stop };

class ControllerReentry : public NullAudioTest {
protected:
    void SetUp() override {
        NullAudioTest::SetUp();
        addDevice(kBox, 4, 2);
    }

    // Arranges for `action` to run at the point, during the next call.
    static void at(const Point& p, std::function<void()> action) {
        switch (p.wait) {
        case Wait::SubDevices:
            null().setSubDevicesDelay(0.1);
            break;
        case Wait::Rate:
            null().setRateChangeDelay(0.1);
            break;
        case Wait::TapChannels:
            null().setTapChannelsDelay(0.1);
            break;
        case Wait::None:
            null().beforeNext(p.call, std::move(action));
            return;
        }
        QTimer::singleShot(0, &app(), std::move(action));
    }

    // Only the newer plan's aggregate exists, with one running procedure,
    // and the engine is mapped and clocked for it alone.
    static void expectNewerRunning(EngineController& c, const EngineReport& newer,
                                   const EngineReport& outer) {
        EXPECT_EQ(outer, newer);
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(null().aggregateCount(), 1);
        EXPECT_EQ(null().tapCount(), 0);
        EXPECT_EQ(c.tap(), 0u);
        EXPECT_EQ(null().ioProcCount(), 1);
        EXPECT_EQ(null().ioProcCount(true), 1);
        ASSERT_TRUE(c.procID());
        EXPECT_EQ(hal::system().activeSubDevices(c.aggregate()).value,
                  std::vector<AudioObjectID>{hal::system().translateUIDToDevice(kBox).value});

        // Stopped by hand so that the engine can be probed.
        hal::system().deviceStop(c.aggregate(), *c.procID());
        const EngineMaps maps = probeEngineMaps(c.engine(), 4, 2);
        EXPECT_EQ(maps.strips[0], (ChannelPair{2, 3}));
        EXPECT_EQ(maps.strips[6], ChannelPair{});
        EXPECT_EQ(maps.buses[0], (ChannelPair{0, 1}));
        EXPECT_NEAR(probeEngineRate(c.engine()), 48000, 5);
    }
};

TEST_F(ControllerReentry, ANewerStartWinsWhereverItArrives) {
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.what);
        null().reset();
        addDevice(kBox, 4, 2);
        EngineController c;
        c.start(olderPlan(), true);

        std::optional<EngineReport> newer;
        at(p, [&] { newer = c.start(newerPlan(), true); });
        if (p.outerIsStop) {
            c.stop();
            ASSERT_TRUE(newer);
            expectNewerRunning(c, *newer, *newer);
            continue;
        }
        const EngineReport outer = c.start(olderPlan(), true);
        ASSERT_TRUE(newer);
        expectNewerRunning(c, *newer, outer);
    }
}

TEST_F(ControllerReentry, ANewerStopOrFailureEndsTheOlderStartTheSameWay) {
    const struct {
        Newer newer;
        QString error;
    } kinds[] = {
        {Newer::Stop, QStringLiteral("A hangmotor indítása közben leállítás érkezett")},
        {Newer::FailingStart, QStringLiteral("Nem sikerült elindítani a hangmotort ('stop')")},
    };
    for (const auto& kind : kinds) {
        for (const Point& p : kPoints) {
            SCOPED_TRACE(p.what);
            SCOPED_TRACE(kind.error.toStdString());
            null().reset();
            addDevice(kBox, 4, 2);
            EngineController c;
            c.start(olderPlan(), true);

            bool ran = false;
            at(p, [&] {
                ran = true;
                if (kind.newer == Newer::Stop) return c.stop();
                null().failNext(NullSystem::Operation::DeviceStart, kAudioHardwareNotRunningError);
                EXPECT_THROW(c.start(newerPlan(), true), CA::AudioError);
            });
            if (p.outerIsStop) {
                c.stop();
            } else {
                try {
                    c.start(olderPlan(), true);
                    ADD_FAILURE() << "no error";
                } catch (const CA::AudioError& e) {
                    EXPECT_EQ(e.description(), kind.error);
                }
            }
            EXPECT_TRUE(ran);
            expectStoppedController(c);
        }
    }
}

// The superseded start's error is its own type, so a caller can tell a stop
// that overtook it from a failure.
TEST_F(ControllerReentry, AStopDuringAStartIsToldApartFromAFailure) {
    EngineController c;
    QTimer::singleShot(0, &app(), [&] { c.stop(); });
    null().setSubDevicesDelay(0.1);
    EXPECT_THROW(c.start(olderPlan(), true), EngineController::Superseded);
    expectStoppedController(c);

    // The controller is whole afterwards.
    null().setSubDevicesDelay(0);
    const EngineReport r = c.start(newerPlan(), true);
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(r.connected, QStringList{QStringLiteral("box.four device")});
    EXPECT_EQ(null().ioProcCount(true), 1);
}

} // namespace
