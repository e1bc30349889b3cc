// The engine controller on the null system: what it builds, where the
// channels land, how it waits, and that every failure tears everything down.
#include "audio/engine_controller.h"
#include "audio/run_loop.h"
#include "audio_fixture.h"

#include <QRegularExpression>
#include <QTimer>
#include <functional>

namespace {

using hal::NullSystem;
using Source = RoutingPlan::Source;
using Sink = RoutingPlan::Sink;

const QString kOut = QStringLiteral("null.output");
const QString kIn = QStringLiteral("null.input");

// Seven strips and five buses, the sizes of the arrays in EngineMaps, with no entry set. Tests
// fill in just the entries they are about, so the rest must come out unmapped.
RoutingPlan emptyPlan() {
    RoutingPlan p;
    p.strips.resize(7);
    p.buses.resize(5);
    return p;
}

// A1 on the null output, strip 0 on the null input.
RoutingPlan basicPlan() {
    RoutingPlan p = emptyPlan();
    p.buses[0] = Sink{kOut, 0};
    p.strips[0] = Source{kIn, 0, 1};
    return p;
}

// An exclusive tap takes everything except the processes it lists; with both lists empty it leaves
// nobody out.
RoutingPlan::LoopTap globalLoop() {
    return {true, {}, {}, false};
}

// Collects the controller's console lines.
class ConsoleCapture {
public:
    // The list outlives each capture, so it is emptied first. The handler must be a plain function
    // pointer, which a lambda converts to only without captures; that is why the lines live in a
    // static list and not in a member.
    ConsoleCapture() {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { lines().append(m); });
    }
    // Puts the earlier handler back, so messages of later tests go where they went before.
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler m_previous;
};

using Controller = NullAudioTest;

// Starts without running the device and compares the descriptions the null system received last,
// field by field. A second start on the same controller then shows what a rebuild renews and what
// it removes.
TEST_F(Controller, DescribesThePrivateAggregateWithTheClockFirst) {
    EngineController c;
    RoutingPlan plan = basicPlan();
    // Each field has a value that can be recognised in the tap's description below: not exclusive,
    // process 77, one bundle ID, and process restore on.
    plan.loop = RoutingPlan::LoopTap{false, {77}, {QStringLiteral("org.example.Player")}, true};
    c.start(plan, false);

    const auto d = null().lastAggregateDescription();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, QStringLiteral("Korbelin Engine"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^hu\\.korbelin\\.engine\\.[0-9A-F-]{36}$"))
                    .match(d->uid)
                    .hasMatch())
        << d->uid.toStdString();
    EXPECT_TRUE(d->isPrivate);
    EXPECT_FALSE(d->isStacked);
    // The flag is off for the main sub-device, which gives the clock, and on for the other
    // sub-device; the tap's entry below has it on as well.
    EXPECT_EQ(d->subDevices, (std::vector<hal::SubEntry>{{kOut, false}, {kIn, true}}));
    EXPECT_EQ(d->mainSubDevice, kOut);
    EXPECT_TRUE(d->tapAutoStart);

    const auto t = null().lastTapDescription();
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->exclusive);
    EXPECT_EQ(t->processes, std::vector<AudioObjectID>{77});
    EXPECT_EQ(t->bundleIDs, QStringList{QStringLiteral("org.example.Player")});
    EXPECT_TRUE(t->processRestoreEnabled);
    EXPECT_EQ(t->name, QStringLiteral("Korbelin Loopback"));
    EXPECT_TRUE(t->isPrivate);
    EXPECT_EQ(t->muteBehavior, 1);
    EXPECT_EQ(d->taps, (std::vector<hal::SubEntry>{{t->uuid, true}}));

    // Every start builds a new aggregate under a new UID.
    const QString firstUID = d->uid;
    // Without a loop the second start must also drop the first one's tap, which the empty tap list
    // and the count of 0 show.
    plan.loop.reset();
    c.start(plan, false);
    EXPECT_NE(null().lastAggregateDescription()->uid, firstUID);
    EXPECT_TRUE(null().lastAggregateDescription()->taps.empty());
    EXPECT_EQ(null().aggregateCount(), 1);
    EXPECT_EQ(null().tapCount(), 0);
}

// Plans good, absent and unsuitable devices together. Channels in the plan count from 0 within
// their own device; the engine needs them counted across the whole aggregate, so each one is
// shifted by the channels of the sub-devices before it.
TEST_F(Controller, MapsChannelsAcrossSubDevicesAndReports) {
    addDevice(QStringLiteral("mic.two"), 2, 0);
    addDevice(QStringLiteral("box.eight"), 8, 1);
    RoutingPlan plan = emptyPlan();
    plan.buses[0] = Sink{kOut, 0};
    plan.buses[1] = Sink{QStringLiteral("box.eight"), 0};
    plan.buses[2] = Sink{QStringLiteral("ghost.out"), 0};
    plan.strips[0] = Source{QStringLiteral("mic.two"), 0, 1};
    plan.strips[1] = Source{QStringLiteral("box.eight"), 3, 4};
    // Channel 12 lies past the device's last input, 7. It is held to that last channel, so the
    // strip is mapped to {7, -1} and not left silent; the absent second channel stays -1.
    plan.strips[2] = Source{QStringLiteral("box.eight"), 12, std::nullopt};
    plan.strips[3] = Source{QStringLiteral("ghost.in"), 0, 1};
    // This device exists, so it is not reported as missing, yet the strip stays unmapped because
    // there is no input to give it.
    plan.strips[4] = Source{kOut, 0, 1}; // a device without inputs
    plan.sampleRate = 44100;
    plan.bufferFrames = 256;

    EngineController c;
    const EngineReport r = c.start(plan, false);
    // Outputs come before inputs, and box.eight, used by one bus and two strips, is listed once.
    // The missing devices follow the same order.
    EXPECT_EQ(r.connected,
              (QStringList{QStringLiteral("Null Output"), QStringLiteral("box.eight device"),
                           QStringLiteral("mic.two device")}));
    EXPECT_EQ(r.missing, (QStringList{QStringLiteral("ghost.out"), QStringLiteral("ghost.in")}));
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.bufferFrames, 256);
    // Inputs are 0 + 8 + 2 = 10 and outputs 2 + 1 + 0 = 3; the two ghosts add nothing.
    EXPECT_EQ(r.inputChannels, 10);
    EXPECT_EQ(r.outputChannels, 3);
    EXPECT_FALSE(r.loopActive);
    EXPECT_EQ(r.loopChannelOffset, -1);
    EXPECT_FALSE(c.isRunning());
    EXPECT_NE(c.aggregate(), 0u);

    // Sub-devices in plan order: Null Output (no inputs, outputs 0-1),
    // box.eight (inputs 0-7, output 2), mic.two (inputs 8-9).
    const EngineMaps maps = probeEngineMaps(c.engine(), r.inputChannels, r.outputChannels);
    // The microphone's channels 0 and 1 come after the eight inputs of box.eight, hence 8 and 9.
    // Null Output has no inputs, so strip 1 keeps its numbers 3 and 4.
    EXPECT_EQ(maps.strips[0], (ChannelPair{8, 9}));
    EXPECT_EQ(maps.strips[1], (ChannelPair{3, 4}));
    EXPECT_EQ(maps.strips[2], (ChannelPair{7, -1}));
    EXPECT_EQ(maps.strips[3], ChannelPair{});
    EXPECT_EQ(maps.strips[4], ChannelPair{});
    EXPECT_EQ(maps.buses[0], (ChannelPair{0, 1}));
    // The device has a single output, at 2, so the bus's right side has no channel.
    EXPECT_EQ(maps.buses[1], (ChannelPair{2, -1}));
    EXPECT_EQ(maps.buses[2], ChannelPair{});

    c.stop();
    EXPECT_EQ(null().aggregateCount(), 0);
}

// The tap's channels come after those of the sub-devices. Null Output gives 0 inputs, the null
// input 2 and box.four 4, so the tap begins at 6 whatever its own width is.
TEST_F(Controller, LoopTapLandsOnTheLastInputsOfStripSix) {
    const struct {
        const char* what;
        uint32_t tapChannels;
        bool formatReadFails;
        ChannelPair strip6;
    } cases[] = {
        {"stereo tap", 2, false, {6, 7}},
        {"one-channel tap", 1, false, {6, -1}},
        {"unreadable format counts as stereo", 2, true, {6, 7}},
    };
    for (const auto& tc : cases) {
        // The tap width and the failing read are settings of the shared null system, so each case
        // starts from a reset, and the device has to be added again after it.
        null().reset();
        addDevice(QStringLiteral("box.four"), 4, 0);
        null().setTapChannels(tc.tapChannels);
        if (tc.formatReadFails)
            null().failRead(kAudioTapPropertyFormat, kAudioHardwareUnspecifiedError);
        RoutingPlan plan = basicPlan();
        plan.strips[1] = Source{QStringLiteral("box.four"), 0, 1};
        plan.strips[6] = Source{kIn, 0, 1}; // overridden by the tap
        plan.loop = globalLoop();

        EngineController c;
        const EngineReport r = c.start(plan, false);
        EXPECT_TRUE(r.loopActive) << tc.what;
        EXPECT_EQ(r.loopChannelOffset, 6) << tc.what;
        EXPECT_TRUE(r.missing.isEmpty()) << tc.what;
        EXPECT_NE(c.tap(), 0u) << tc.what;
        const EngineMaps maps = probeEngineMaps(c.engine(), r.inputChannels, r.outputChannels);
        EXPECT_EQ(maps.strips[6], tc.strip6) << tc.what;
        EXPECT_EQ(maps.strips[0], (ChannelPair{0, 1})) << tc.what;
        EXPECT_EQ(maps.strips[1], (ChannelPair{2, 3})) << tc.what;
    }
}

// A tap is an extra: when it cannot be made or does not show up, the start still succeeds, and the
// problem goes into the report's missing list. Both ways are tried on one controller.
TEST_F(Controller, LoopbackProblemsAreReportedNotThrown) {
    RoutingPlan plan = basicPlan();
    // Strip 6 gets a source of its own here, so the last check can tell a strip that kept its plan
    // from one left unmapped.
    plan.strips[6] = Source{kIn, 1, std::nullopt};
    plan.loop = globalLoop();

    // Fails one operation and no more, so the second start below gets its tap and meets the other
    // problem.
    null().failNext(NullSystem::Operation::CreateProcessTap, kAudioHardwareIllegalOperationError);
    EngineController c;
    EngineReport r = c.start(plan, false);
    EXPECT_EQ(r.missing, QStringList{QStringLiteral("Loopback (rendszerhang) 'nope'")});
    EXPECT_FALSE(r.loopActive);
    EXPECT_EQ(c.tap(), 0u);

    // A tap whose channels never join the aggregate: the strip keeps its plan.
    null().setTapChannelsDelay(-1);
    r = c.start(plan, false);
    EXPECT_EQ(r.missing, QStringList{QStringLiteral("Loopback (nem jelent meg az aggregátumban)")});
    EXPECT_FALSE(r.loopActive);
    EXPECT_EQ(r.loopChannelOffset, -1);
    // Just the null input's two channels; the tap that never joined must not be counted.
    EXPECT_EQ(r.inputChannels, 2);
    EXPECT_EQ(probeEngineMaps(c.engine(), 2, 2).strips[6], (ChannelPair{1, -1}));
}

// The parts arrive after different delays, and the report must show the state after the last of
// them. Reading the aggregate too early would miss a sub-device, the tap's channels or the new
// rate.
TEST_F(Controller, LatePartsAreWaitedForWithTheEventLoopRunning) {
    null().setSubDevicesDelay(0.2);
    null().setTapChannelsDelay(0.3);
    null().setRateChangeDelay(0.2);
    bool timerRan = false;
    // A zero timer fires when the event loop next runs. Nothing here runs the loop except the
    // start itself, so the flag proves that its waits do.
    QTimer::singleShot(0, &app(), [&] { timerRan = true; });

    RoutingPlan plan = basicPlan();
    plan.loop = globalLoop();
    plan.sampleRate = 96000;
    EngineController c;
    const EngineReport r = c.start(plan, false);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(r.connected,
              (QStringList{QStringLiteral("Null Output"), QStringLiteral("Null Input")}));
    EXPECT_EQ(r.sampleRate, 96000);
    EXPECT_TRUE(r.loopActive);
    // The tap follows the null input's two channels, as Null Output has no inputs.
    EXPECT_EQ(r.loopChannelOffset, 2);
}

// A delay of -1 means that the part never comes. The waits must give up, and the start must return
// with what is there: no devices, no inputs and the old rate, not the requested one.
TEST_F(Controller, PartsThatNeverArriveEndTheWaitWithoutError) {
    null().setSubDevicesDelay(-1);
    null().setRateChangeDelay(-1);
    RoutingPlan plan = basicPlan();
    plan.sampleRate = 44100;
    EngineController c;
    const EngineReport r = c.start(plan, false);
    EXPECT_TRUE(r.connected.isEmpty());
    EXPECT_EQ(r.sampleRate, 48000);
    EXPECT_EQ(r.inputChannels, 0);
    // Probes four channels each way although the aggregate has none, so that a channel mapped by
    // mistake would show.
    const EngineMaps maps = probeEngineMaps(c.engine(), 4, 4);
    EXPECT_EQ(maps.strips[0], ChannelPair{});
    EXPECT_EQ(maps.buses[0], ChannelPair{});
}

// EQ corners, dynamics timing and meter decay follow the engine's rate.
TEST_F(Controller, TheEngineRunsAtTheRateTheDeviceGranted) {
    // A refused request must leave both the report and the engine at 48000. An engine set to the
    // requested 22050 would have its timing wrong by more than a factor of two.
    const struct {
        double requested;
        bool refused;
        double running;
    } cases[] = {
        {44100, false, 44100}, {96000, false, 96000}, {48000, false, 48000}, {22050, true, 48000}};
    EngineController c;
    for (const auto& tc : cases) {
        null().setRateChangeDelay(tc.refused ? -1 : 0);
        RoutingPlan plan = basicPlan();
        plan.sampleRate = tc.requested;
        const EngineReport r = c.start(plan, false);
        EXPECT_EQ(r.sampleRate, tc.running) << tc.requested;
        // The probe works the rate out from how fast a meter falls, so it is compared with a
        // tolerance, unlike the reported rate.
        EXPECT_NEAR(probeEngineRate(c.engine()), tc.running, 5) << tc.requested;
    }
}

// When a value cannot be read back, the report takes the plan's number instead; when it can, the
// device's answer counts, even against the plan. The two halves check one rule each.
TEST_F(Controller, UnreadableValuesFallBackToThePlan) {
    RoutingPlan plan = basicPlan();
    plan.sampleRate = 44100;
    // An unusual size that differs from the device's own 512, so the report can have it from
    // nowhere but the plan.
    plan.bufferFrames = 333;
    null().failRead(kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnspecifiedError);
    null().failRead(kAudioDevicePropertyBufferFrameSize, kAudioHardwareUnspecifiedError);
    EngineController c;
    EngineReport r = c.start(plan, false);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.bufferFrames, 333);

    // A refused buffer size reads back as the device's own.
    null().reset();
    plan.bufferFrames = 0;
    r = c.start(plan, false);
    EXPECT_EQ(r.bufferFrames, 512);
    // 2 to the power of 40 does not fit in 32 bits, the width in which the system gives buffer
    // sizes; cut to that width it would become 0. It must be refused like the 0 above.
    plan.bufferFrames = int64_t(1) << 40;
    EXPECT_EQ(c.start(plan, false).bufferFrames, 512);
}

TEST_F(Controller, InconsistentLayoutIsLoggedAndMappingGoesOn) {
    // The second device's UID cannot be read: it is skipped, but its
    // channels still sit before the tap's.
    const AudioObjectID box = addDevice(QStringLiteral("box.four"), 4, 0);
    // Fails the UID read for this one device; the other two stay readable and are mapped as usual.
    null().failRead(kAudioDevicePropertyDeviceUID, kAudioHardwareUnspecifiedError, box);
    RoutingPlan plan = basicPlan();
    plan.strips[1] = Source{QStringLiteral("box.four"), 0, 1};
    plan.loop = globalLoop();

    ConsoleCapture console;
    EngineController c;
    const EngineReport r = c.start(plan, false);
    // The aggregate has 2 + 4 + 2 = 8 inputs, and the tap's two are the last, so it begins at 6.
    // Adding up the known sub-devices would give 2, which is the null input's right-hand end; both
    // numbers appear in the console line below.
    EXPECT_EQ(r.loopChannelOffset, 6);
    EXPECT_EQ(r.connected,
              (QStringList{QStringLiteral("Null Output"), QStringLiteral("Null Input")}));
    // The whole list is compared, so one more message of any kind during the start would fail the
    // test too.
    EXPECT_EQ(
        console.lines(),
        (QStringList{QStringLiteral("Korbelin: tap offset 6 differs from sub-device inputs 2"),
                     QStringLiteral("Korbelin: channel layout mismatch (aggregate in 8 out 2, "
                                    "computed in 2 out 2)")}));
}

// Each case gets a fresh system and a controller that already runs, then a start that fails at a
// different step. The error must carry the step's own message, and neither the old engine nor a
// part of the new one may remain.
TEST_F(Controller, EveryFailureLeavesNothingBehind) {
    const struct {
        const char* what;
        std::function<void(RoutingPlan&)> arrange;
        QString description;
    } cases[] = {
        {"no planned device exists",
         [](RoutingPlan& p) {
             p.buses[0] = Sink{QStringLiteral("ghost.a"), 0};
             p.strips[0] = Source{QStringLiteral("ghost.b"), 0, 1};
         },
         QStringLiteral("Nincs elérhető hangeszköz – válassz ki legalább egy kimenetet (A1) vagy "
                        "bemenetet.")},
        {"empty plan with a loop and no clock",
         [](RoutingPlan& p) {
             // Drops the devices but keeps the tap: a tap alone gives the aggregate no clock, so
             // this fails just as a plan of absent devices does.
             p = emptyPlan();
             p.loop = globalLoop();
         },
         QStringLiteral("Nincs elérhető hangeszköz – válassz ki legalább egy kimenetet (A1) vagy "
                        "bemenetet.")},
        {"aggregate refused",
         [](RoutingPlan&) {
             null().failNext(NullSystem::Operation::CreateAggregate,
                             kAudioHardwareUnspecifiedError);
         },
         QStringLiteral("Nem sikerült létrehozni a belső aggregált eszközt ('what')")},
        {"I/O procedure refused",
         [](RoutingPlan&) {
             // This code is -50, which has no four printable characters, so the message shows the
             // number; the other codes here appear as four letters in quotes.
             null().failNext(NullSystem::Operation::CreateIOProc, kAudio_ParamError);
         },
         QStringLiteral("Nem sikerült regisztrálni a hangfeldolgozót (-50)")},
        {"device does not start",
         [](RoutingPlan&) {
             null().failNext(NullSystem::Operation::DeviceStart, kAudioHardwareNotRunningError);
         },
         QStringLiteral("Nem sikerült elindítani a hangmotort ('stop')")},
    };
    for (const auto& tc : cases) {
        null().reset();
        EngineController c;
        // A running engine first: the failed start must tear it down too.
        c.start(basicPlan(), true);
        ASSERT_TRUE(c.isRunning()) << tc.what;

        RoutingPlan plan = basicPlan();
        plan.loop = globalLoop();
        // Runs after the first start, so a failure armed here hits the second start and not the
        // one that sets the scene. The loop is set before it, so that there is a tap to clean up
        // as well.
        tc.arrange(plan);
        try {
            c.start(plan, true);
            ADD_FAILURE() << tc.what << ": no error";
        } catch (const CA::AudioError& e) {
            EXPECT_EQ(e.description(), tc.description) << tc.what;
        }
        SCOPED_TRACE(tc.what);
        expectStoppedController(c);
    }
}

// A rebuild makes the new aggregate while the old one, stopped, still holds
// the graph together, asks both for the new buffer size, and only then lets
// the old one go.
TEST_F(Controller, ARebuildKeepsTheOldAggregateStoppedUntilTheNewOneRuns) {
    EngineController c;
    c.start(basicPlan(), true);
    const AudioObjectID old = c.aggregate();
    // The counts begin at -1, which no count can be, so a hook that never ran cannot pass for a
    // count of 0.
    int aggregatesWhileMaking = -1, runningWhileMaking = -1, runningAtRelease = -1;
    uint32_t oldFramesAtRelease = 0;
    // The hook runs before the operation, so it counts the old aggregate but not yet the new one:
    // 1 means that the old one is still held.
    null().beforeNext(NullSystem::Call::CreateAggregate, [&] {
        aggregatesWhileMaking = null().aggregateCount();
        runningWhileMaking = null().ioProcCount(true);
    });
    null().beforeNext(NullSystem::Call::DestroyAggregate, [&] {
        runningAtRelease = null().ioProcCount(true);
        // Read inside the hook because the old aggregate can no longer be asked once it is
        // destroyed.
        oldFramesAtRelease = hal::system().bufferFrameSize(old).value;
    });
    RoutingPlan plan = basicPlan();
    plan.bufferFrames = 256;
    c.start(plan, true);
    EXPECT_EQ(aggregatesWhileMaking, 1);
    EXPECT_EQ(runningWhileMaking, 0); // one engine: the old procedure is gone first
    EXPECT_EQ(runningAtRelease, 1);   // the new one runs before the old goes
    EXPECT_EQ(oldFramesAtRelease, 256u);
    EXPECT_EQ(null().aggregateCount(), 1);
    EXPECT_NE(c.aggregate(), old);
    c.stop();
    EXPECT_EQ(null().aggregateCount(), 0);
}

// Where the system lets a running aggregate change its buffer size, a plan
// that changes only that keeps the engine running on the same aggregate and
// reports the new size; any other change, or a planned device still
// missing, rebuilds as before.
TEST_F(Controller, ABufferSizeAloneChangesOnTheRunningEngine) {
    struct Case {
        const char* what;
        std::function<void(RoutingPlan&)> alsoChange;
        bool missingDevice;
        bool inPlace;
    };
    // The last two columns are a planned device that does not exist, and whether the running
    // engine is to be kept.
    const Case cases[] = {
        {"the buffer size alone", [](RoutingPlan&) {}, false, true},
        {"and a strip's channels",
         [](RoutingPlan& p) {
             p.strips[0] = Source{kIn, 1, {}};
         },
         false, false},
        {"and the rate", [](RoutingPlan& p) { p.sampleRate = 44100; }, false, false},
        {"with a planned device missing", [](RoutingPlan&) {}, true, false},
    };
    null().setResizesRunningBuffers(true);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        EngineController c;
        RoutingPlan plan = basicPlan();
        // The absent device is in both plans, so they still differ in the buffer size alone. The
        // rebuild is due to the gap itself, which gives the device another chance to be found.
        if (tc.missingDevice) plan.strips[1] = Source{QStringLiteral("not.here"), 0, 1};
        const EngineReport before = c.start(plan, true);
        const AudioObjectID aggregate = c.aggregate();
        const auto proc = c.procID();
        // Taken before the change, so that the wait below can demand a callback that came after
        // it.
        const uint64_t cycles = kr_callback_count(c.engine());
        int created = 0;
        // Set after the first start, so its aggregate is not counted. The hook fires for the next
        // creation only, which makes the count 0 or 1.
        null().beforeNext(NullSystem::Call::CreateAggregate, [&] { ++created; });

        plan.bufferFrames = 256;
        tc.alsoChange(plan);
        const EngineReport after = c.start(plan, true);
        EXPECT_EQ(after.bufferFrames, 256);
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(c.aggregate() == aggregate, tc.inPlace);
        EXPECT_EQ(created, tc.inPlace ? 0 : 1);
        if (tc.inPlace) {
            EXPECT_EQ(c.procID(), proc);
            // The report must differ from the first one in the buffer size and in nothing else.
            EngineReport expected = before;
            expected.bufferFrames = 256;
            EXPECT_EQ(after, expected);
            // The same procedure goes on running at the new size.
            EXPECT_TRUE(RunLoop::waitUntil(5, 0.01, [&] {
                return kr_callback_count(c.engine()) > cycles &&
                       kr_last_frame_count(c.engine()) == 256;
            }));
        }
        c.stop();
        null().reset();
        // The reset switches this off again, so the next case needs it anew.
        null().setResizesRunningBuffers(true);
    }
}

// Where the system lets a running aggregate be asked for another rate, a
// plan that changes only the rate (and the size) asks the running engine: the
// same aggregate and procedure go on at the rate granted, or at the old one
// when refused, and the report is the one a rebuild gives.
TEST_F(Controller, ARateChangeIsAskedOfTheRunningEngine) {
    // The delay and the switch decide together: without retiming the rate is still reached, but
    // through a new aggregate; with it, a refusal keeps both the aggregate and the old rate.
    struct Case {
        const char* what;
        bool retimes;
        double delay; // until the rate is granted; below 0: refused
        std::function<void(RoutingPlan&)> alsoChange;
        bool inPlace;
        double running;
    };
    const auto none = [](RoutingPlan&) {};
    const Case cases[] = {
        {"granted", true, 0, none, true, 44100},
        {"granted late, with a new size", true, 0.2, [](RoutingPlan& p) { p.bufferFrames = 256; },
         true, 44100},
        {"refused", true, -1, none, true, 48000},
        {"where the system does not retime", false, 0, none, false, 44100},
        {"and a strip's channels", true, 0,
         [](RoutingPlan& p) {
             p.strips[0] = Source{kIn, 1, {}};
         },
         false, 44100},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        null().setRetimesRunningAggregates(tc.retimes);
        null().setResizesRunningBuffers(true);
        RoutingPlan plan = basicPlan();
        RoutingPlan next = plan;
        next.sampleRate = 44100;
        tc.alsoChange(next);
        // What a rebuild reports for the same plan, made by a controller of its own. The block
        // ends its life before the tested one starts, so the two do not share the system. It needs
        // the final answer only, so a late grant is made at once.
        EngineReport rebuilt;
        {
            null().setRateChangeDelay(tc.delay < 0 ? -1 : 0);
            EngineController reference;
            rebuilt = reference.start(next, false);
        }
        EngineController c;
        c.start(plan, true);
        const AudioObjectID aggregate = c.aggregate();
        const auto proc = c.procID();
        int created = 0;
        null().beforeNext(NullSystem::Call::CreateAggregate, [&] { ++created; });
        // Set after the first start, so that the delay falls on the rate change under test.
        null().setRateChangeDelay(tc.delay);

        const EngineReport after = c.start(next, true);
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(after.sampleRate, tc.running);
        EXPECT_EQ(after, rebuilt);
        EXPECT_EQ(c.aggregate() == aggregate, tc.inPlace);
        EXPECT_EQ(created, tc.inPlace ? 0 : 1);
        if (tc.inPlace) {
            EXPECT_EQ(c.procID(), proc);
        }
        EXPECT_TRUE(c.denoise().available(0)) << "the suppressors were not made ready";
        c.stop(); // the probe runs the engine itself
        EXPECT_NEAR(probeEngineRate(c.engine()), tc.running, 5);
        null().reset();
    }
}

// A strip's other device and channels at the same rate and size: where the
// system reshapes running aggregates, the same aggregate and procedure go on,
// the new source is heard, and the report is the one a rebuild gives.
TEST_F(Controller, AStripsDeviceChangeReshapesTheRunningEngine) {
    using Loop = std::optional<RoutingPlan::LoopTap>;
    // The running plan's tap and the next plan's are chosen separately, so a case can turn the tap
    // on, turn it off, swap it or leave it alone while strip 0 changes its device.
    struct Case {
        const char* what;
        bool reshapes;
        std::function<void(RoutingPlan&)> alsoChange;
        Loop tapBefore; // the running plan's tap
        bool inPlace;
    };
    const Loop global = globalLoop();
    const Loop oneApp = RoutingPlan::LoopTap{false, {42}, {}, false};
    // The returned function copies the loop, because the parameter it came from is gone by the
    // time the case runs.
    const auto tap = [](const Loop& loop) { return [loop](RoutingPlan& p) { p.loop = loop; }; };
    const Case cases[] = {
        {"where the system reshapes", true, tap({}), {}, true},
        {"where it does not", false, tap({}), {}, false},
        {"with a loopback tap", true, tap(global), global, true},
        {"and the loopback tap turned on", true, tap(global), {}, true},
        {"and the loopback tap turned off", true, tap({}), global, true},
        {"and the tap taking one application", true, tap(oneApp), global, true},
        {"and the rate", true, [](RoutingPlan& p) { p.sampleRate = 44100; }, {}, false},
    };
    const QString mic = QStringLiteral("mic.two");
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        addDevice(mic, 2, 0);
        // The four channel levels differ, so a meter tells which channel feeds it: 0 and 0.5 on
        // the microphone, 0.25 and 0.125 on the null input.
        null().setInputSignal(mic, {0.0f, 0.5f});
        null().setInputSignal(kIn, {0.25f, 0.125f});
        null().setReshapesRunningAggregates(tc.reshapes);
        RoutingPlan plan = basicPlan();
        RoutingPlan next = plan;
        tc.alsoChange(next);
        next.strips[0] = Source{mic, 1, std::nullopt};
        next.strips[2] = Source{kIn, 1, 0};
        // Set after `next` was copied, so the earlier tap does not slip into the new plan; there
        // the case's own change decides.
        plan.loop = tc.tapBefore;

        EngineReport rebuilt;
        {
            EngineController reference;
            rebuilt = reference.start(next, false);
        }
        EngineController c;
        c.start(plan, true);
        kr_strip_set_route(c.engine(), 0, 0, 1);
        const AudioObjectID aggregate = c.aggregate();
        const auto proc = c.procID();
        int created = 0;
        null().beforeNext(NullSystem::Call::CreateAggregate, [&] { ++created; });

        const EngineReport after = c.start(next, true);
        EXPECT_TRUE(c.isRunning());
        EXPECT_EQ(after, rebuilt);
        EXPECT_EQ(c.aggregate() == aggregate, tc.inPlace);
        EXPECT_EQ(created, tc.inPlace ? 0 : 1);
        // Strips and tap must change together in one reshape, not in one step for each.
        EXPECT_EQ(null().reshapeCount(), tc.inPlace ? 1 : 0);
        if (tc.inPlace) {
            EXPECT_EQ(c.procID(), proc);
        }
        // A replaced tap is gone, and the running one is the aggregate's.
        EXPECT_EQ(null().tapCount(), next.loop ? 1 : 0);
        EXPECT_EQ(c.tap() != 0, next.loop.has_value());
        if (next.loop) {
            const auto description = null().lastAggregateDescription();
            // Ends the test when there is no description or not exactly one tap, since the next
            // line reads the first entry.
            ASSERT_TRUE(description && description->taps.size() == 1);
            EXPECT_EQ(description->taps.front().uid, null().lastTapDescription()->uuid);
        }
        // The new microphone's right channel, alone on both sides of strip 0.
        EXPECT_TRUE(RunLoop::waitUntil(5, 0.01, [&] {
            float l = 0, r = 0;
            kr_strip_get_meter(c.engine(), 0, &l, &r);
            // The new channel gives 0.5. The old source reaches 0.25 at most, so 0.4 cannot be
            // passed before the change is heard.
            return l > 0.4f && r > 0.4f;
        }));
        // Strip 2 on the null input's channels the other way round.
        EXPECT_TRUE(RunLoop::waitUntil(5, 0.01, [&] {
            float l = 0, r = 0;
            kr_strip_get_meter(c.engine(), 2, &l, &r);
            // Left and right are 0.125 apart, far more than the tolerance of 0.01, so channels
            // that were not swapped cannot pass.
            return std::fabs(l - 0.125f) < 0.01f && std::fabs(r - 0.25f) < 0.01f;
        }));
        c.stop();
        null().reset();
    }
}

TEST_F(Controller, StopReleasesEverythingAndIsHarmlessWhenStopped) {
    EngineController c;
    RoutingPlan plan = basicPlan();
    // With a tap in the plan, the stop has an aggregate, a tap and a running procedure to release.
    plan.loop = globalLoop();
    c.start(plan, true);
    EXPECT_TRUE(c.isRunning());
    EXPECT_TRUE(c.procID());
    EXPECT_EQ(null().ioProcCount(true), 1);
    c.stop();
    expectStoppedController(c);
    c.stop();
    expectStoppedController(c);
}

// The vectors hold one entry each instead of seven and five. The controller must not read past
// their ends, and the strips and buses beyond them stay unmapped, as the last bus shows.
TEST_F(Controller, ShorterPlansAreTreatedAsEmptyEntries) {
    RoutingPlan plan;
    plan.buses = {Sink{kOut, 0}};
    plan.strips = {Source{kIn, 0, 1}};
    EngineController c;
    const EngineReport r = c.start(plan, false);
    EXPECT_EQ(r.connected.size(), 2);
    const EngineMaps maps = probeEngineMaps(c.engine(), r.inputChannels, r.outputChannels);
    EXPECT_EQ(maps.strips[0], (ChannelPair{0, 1}));
    EXPECT_EQ(maps.buses[0], (ChannelPair{0, 1}));
    EXPECT_EQ(maps.buses[4], ChannelPair{});
}

} // namespace
