// Sound through the mixer end to end: real clients play into the session,
// the engine runs on the PipeWire backend, another client records. Each side
// carries its own tone, so a swap or one side copied to both is heard, and a
// bus nothing is routed to must stay silent meanwhile.
#include "pw_session.h"

#include "audio/ca/catalogue.h"
#include "audio/engine_controller.h"
#include "audio/hal/pipewire/pipewire_system.h"

#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kTone = 0.3;
constexpr double kCentre = kTone * 0.70710678; // -3 dB
constexpr double kWait = 15;                   // seconds; a ceiling, not a duration
constexpr uint32_t kA1 = 0, kB1 = 3, kB2 = 4;
using Onset = verdict::Onset::State;
using Reshaped = hal::PipeWireSystem::Reshaped;

struct Route {
    const char* what;
    uint32_t strip;
    const char* source; // the strip's device; none for the loopback strip
    bool globalTap;
    const char* playInto;
    double leftHz, rightHz;
    uint32_t bus;
    const char* recordFrom;
    bool recordMonitor; // record what a sink plays
};

const Route kRoutes[] = {
    {"virtual input to B1", 3, "Korbelin_Input_Tap", false, "Korbelin_Input", 440, 660, kB1,
     "Korbelin_B1", false},
    {"global tap to B1", KR_LOOP_STRIP, nullptr, true, "korbelin_test_speakers", 550, 770, kB1,
     "Korbelin_B1", false},
    {"microphone to A1", 0, "korbelin_test_mic", false, "korbelin_test_mic_feed", 330, 880, kA1,
     "korbelin_test_speakers", true},
};

void PrintTo(const Route& r, std::ostream* os) {
    *os << r.what;
}

RoutingPlan planFor(const Route& r) {
    RoutingPlan plan;
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.sampleRate = 48000;
    // Routing is what these tests judge: a large buffer keeps a busy machine's
    // scheduling out of it. The small buffers have their own test below.
    plan.bufferFrames = 1024;
    plan.buses[kA1] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    plan.buses[kB1] = RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0};
    plan.buses[kB2] = RoutingPlan::Sink{QStringLiteral("Korbelin_B2_Feed"), 0};
    if (r.source) plan.strips[r.strip] = RoutingPlan::Source{QString::fromLatin1(r.source), 0, 1};
    if (r.globalTap) plan.loop = RoutingPlan::LoopTap{};
    return plan;
}

// The strip reaches the one bus only.
void routeOnly(EngineController& c, uint32_t strip, uint32_t bus) {
    for (uint32_t b = 0; b < KR_BUSES; ++b) kr_strip_set_route(c.engine(), strip, b, b == bus);
}

const Expected kSilence{};

// A stretch from `begin` to `end` (graph positions) where a recording had
// nothing: both sides quiet, or frames the recorder never got between two
// runs of one timeline.
struct Gap {
    int64_t begin = 0, end = 0;
};

// Stretches of silence longer than longerThan frames since `from`, with the
// frames the recorder missed when `missed`.
std::vector<Gap> gapsSince(const verdict::Capture& c, verdict::Place from, int64_t longerThan,
                           bool missed) {
    constexpr float kQuiet = 1e-3f; // a 0.3 tone passes this for a frame at most
    std::vector<Gap> found;
    const auto note = [&](int64_t begin, int64_t end) {
        if (end - begin > longerThan) found.push_back({begin, end});
    };
    for (size_t i = from.run; i < c.runs.size(); ++i) {
        const verdict::Run& r = c.runs[i];
        // Frames between two runs of one clock are the recorder's own
        // loss, not silence where it records.
        if (missed && i > from.run && c.runs[i - 1].timeline == r.timeline)
            note(c.runs[i - 1].end(), r.position);
        int64_t quietSince = -1;
        for (int64_t p = i == from.run ? from.position : r.position; p < r.end(); ++p) {
            const size_t k = size_t(p - r.position);
            const bool quiet = std::fabs(r.left[k]) < kQuiet && std::fabs(r.right[k]) < kQuiet;
            if (quiet && quietSince < 0) quietSince = p;
            if (!quiet && quietSince >= 0) {
                note(quietSince, p);
                quietSince = -1;
            }
        }
        if (quietSince >= 0) note(quietSince, r.end());
    }
    return found;
}

// Every silence over 1 ms on the bus is one the player fed in: what a
// recorder of the player's device missed or heard as silence, a few cycles
// of the largest buffer earlier. What the bus's recorder missed itself does
// not count.
void expectNoGapBeyondThePlayers(const verdict::Capture& bus, verdict::Place fromBus,
                                 const verdict::Capture& fed, verdict::Place fromFed) {
    constexpr int64_t kMs = verdict::kRate / 1000;
    // Both tones cross zero together for a frame now and then: no gap.
    const std::vector<Gap> fedGaps = gapsSince(fed, fromFed, kMs / 4, true);
    for (const Gap& g : gapsSince(bus, fromBus, kMs, false)) {
        const bool fromThePlayer = std::any_of(fedGaps.begin(), fedGaps.end(), [&](const Gap& f) {
            return f.begin < g.end && f.end + 4 * 1024 > g.begin;
        });
        EXPECT_TRUE(fromThePlayer)
            << "the bus was silent for " << (g.end - g.begin) << " frames at position " << g.begin;
    }
}

// A second microphone for a strip to change to, fed through its sink
// kSecondMic + "_feed".
const QString kSecondMic = QStringLiteral("korbelin_reshape_mic2");
std::unique_ptr<Client> secondMicrophone() {
    const QString& mic = kSecondMic;
    return std::make_unique<Client>(
        QStringLiteral("pw-loopback"),
        QStringList{
            "-n", mic,
            "--capture-props=media.class=Audio/Sink node.name=" + mic + "_feed priority.session=1",
            "--playback-props=media.class=Audio/Source node.name=" + mic + " priority.session=1"});
}

class PipeWireSignalTest : public PipeWireTest, public ::testing::WithParamInterface<Route> {};

TEST_P(PipeWireSignalTest, EachSideArrivesWithItsOwnToneAndTheOtherBusStaysSilent) {
    const Route& r = GetParam();
    EngineController controller;
    routeOnly(controller, r.strip, r.bus);
    EngineReport report;
    ASSERT_NO_THROW(report = controller.start(planFor(r), true));
    ASSERT_TRUE(controller.isRunning());
    EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
    EXPECT_EQ(report.sampleRate, 48000);
    EXPECT_EQ(report.bufferFrames, 1024);
    EXPECT_EQ(report.loopActive, r.globalTap);

    const QStringList extra =
        r.recordMonitor ? QStringList{"-P", "{ stream.capture.sink = true }"} : QStringList{};
    StreamRecorder routed(QString::fromLatin1(r.recordFrom), extra);
    StreamRecorder unrouted(QStringLiteral("Korbelin_B2"));
    auto player =
        play(stereoToneFile(r.leftHz, r.rightHz, kTone, 30), QString::fromLatin1(r.playInto));
    std::string heard;
    EXPECT_TRUE(hears(routed, {{{r.leftHz, kTone}}}, {{{r.rightHz, kTone}}}, kWait, &heard))
        << heard;
    // B2 was recording all the while the tone came through.
    EXPECT_TRUE(silentThroughout(unrouted, &heard)) << heard;
    EXPECT_GT(kr_callback_count(controller.engine()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, PipeWireSignalTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

class PipeWireEngineTest : public PipeWireTest {
protected:
    void deviceChangeOnTheRunningEngine(bool tapped);
};

TEST_F(PipeWireEngineTest, ApplicationTapTakesOnlyTheMatchingApplication) {
    RoutingPlan plan = planFor(kRoutes[1]);
    plan.loop->global = false;
    plan.loop->bundleIDs = {QStringLiteral("hu.korbelin.test.wanted")};
    EngineController controller;
    routeOnly(controller, KR_LOOP_STRIP, kB1);
    ASSERT_NO_THROW(controller.start(plan, true));

    // Both start after the engine: the tap follows streams as they come.
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    auto wanted = play(stereoToneFile(440, 660, kTone, 30), "korbelin_test_speakers",
                       {"-P", "{ application.id = hu.korbelin.test.wanted.player }"});
    auto other = play(stereoToneFile(550, 770, kTone, 30), "korbelin_test_speakers",
                      {"-P", "{ application.id = hu.korbelin.test.other }"});
    std::string heard;
    EXPECT_TRUE(hears(b1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard)) << heard;
}

// What an application plays into the mixer's own virtual input reaches B1
// once, through the virtual strip, though the whole-system tap is on too.
TEST_F(PipeWireEngineTest, SystemTapLeavesOutWhatPlaysIntoTheMixersOwnInputs) {
    RoutingPlan plan = planFor(kRoutes[1]);
    plan.strips[3] = RoutingPlan::Source{QStringLiteral("Korbelin_Input_Tap"), 0, 1};
    EngineController controller;
    routeOnly(controller, 3, kB1);
    routeOnly(controller, KR_LOOP_STRIP, kB1);
    ASSERT_NO_THROW(controller.start(plan, true));
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    auto player = play(stereoToneFile(440, 660, kTone, 30), "Korbelin_Input");
    std::string heard;
    EXPECT_TRUE(hears(b1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard)) << heard;
}

// A stream that keeps its own layout reaches the stereo tap by channel
// position: centre and mono on both sides at -3 dB, rear channels on their
// side, LFE nowhere.
TEST_F(PipeWireEngineTest, TapFoldsChannelsByPosition) {
    struct Case {
        const char* layout;
        Expected left, right;
    };
    const Case cases[] = {
        {"FL=440,FR=660,FC=550,LFE=110,RL=330,RR=770",
         {{{440, kTone}, {550, kCentre}, {330, kTone}}},
         {{{660, kTone}, {550, kCentre}, {770, kTone}}}},
        {"MONO=440", {{{440, kCentre}}}, {{{440, kCentre}}}},
    };
    EngineController controller;
    routeOnly(controller, KR_LOOP_STRIP, kB1);
    ASSERT_NO_THROW(controller.start(planFor(kRoutes[1]), true));
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    ToneApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        app.send(QStringLiteral("open s %1").arg(QLatin1String(c.layout)));
        std::string heard;
        EXPECT_TRUE(hears(b1, c.left, c.right, kWait, &heard)) << heard;
        app.send(QStringLiteral("close s"));
        EXPECT_TRUE(hears(b1, kSilence, kSilence, kWait, &heard)) << heard;
    }
}

TEST_F(PipeWireEngineTest, ReportedRateAndBufferAreWhatTheGraphRuns) {
    struct Case {
        double askedRate;
        int64_t askedFrames;
        double rate; // the session allows 48 kHz only
        uint32_t frames;
    };
    // A refused rate leaves the buffer size as asked: frames at the rate the
    // graph runs at.
    const Case cases[] = {{48000, 128, 48000, 128},
                          {48000, 512, 48000, 512},
                          {44100, 256, 48000, 256},
                          {96000, 512, 48000, 512},
                          {22050, 512, 48000, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.askedRate << " Hz, " << c.askedFrames << " frames");
        RoutingPlan plan = planFor(kRoutes[0]);
        plan.sampleRate = c.askedRate;
        plan.bufferFrames = c.askedFrames;
        EngineController controller;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        EXPECT_EQ(report.sampleRate, c.rate);
        EXPECT_EQ(report.bufferFrames, int64_t(c.frames));
        // The real-time module raised the audio thread (root may; elsewhere rtkit).
        EXPECT_EQ(report.realtime, std::optional<bool>(true));
        const uint64_t cycles = kr_callback_count(controller.engine());
        ASSERT_TRUE(
            waitFor(kWait, [&] { return kr_callback_count(controller.engine()) > cycles; }));
        EXPECT_EQ(kr_last_frame_count(controller.engine()), c.frames);
    }
}

// An application playing into the virtual input goes on being heard through
// rebuilds of the engine, the buffer shrinking and growing while it plays.
TEST_F(PipeWireEngineTest, AVirtualInputIsStillHeardAfterEachRebuild) {
    const Route& r = kRoutes[0];
    const Expected left{{{r.leftHz, kTone}}}, right{{{r.rightHz, kTone}}};
    EngineController controller;
    routeOnly(controller, r.strip, r.bus);
    ASSERT_NO_THROW(controller.start(planFor(r), true));
    StreamRecorder b1(QString::fromLatin1(r.recordFrom));
    auto player =
        play(stereoToneFile(r.leftHz, r.rightHz, kTone, 90), QString::fromLatin1(r.playInto));
    std::string heard;
    ASSERT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    for (const int64_t frames : {512, 256, 1024, 1024}) {
        SCOPED_TRACE(testing::Message() << "rebuilt at " << frames << " frames");
        RoutingPlan plan = planFor(r);
        plan.bufferFrames = frames;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        EXPECT_EQ(report.bufferFrames, frames);
        EXPECT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    }
}

// A buffer-size or rate change is taken by the running engine: the tone
// through the virtual input to B1 plays on with no gap longer than 1 ms.
// What the player itself fails to deliver (it underruns now and then) shows
// in a recording of the virtual input's own monitor, and excuses B1's gap at
// that time.
TEST_F(PipeWireEngineTest, ABufferSizeOrRateChangeLeavesTheToneWithoutAGap) {
    const Route& r = kRoutes[0];
    const Expected left{{{r.leftHz, kTone}}}, right{{{r.rightHz, kTone}}};
    EngineController controller;
    routeOnly(controller, r.strip, r.bus);
    RoutingPlan plan = planFor(r);
    ASSERT_NO_THROW(controller.start(plan, true));
    const AudioObjectID aggregate = controller.aggregate();
    StreamRecorder b1(QString::fromLatin1(r.recordFrom));
    StreamRecorder fed(QString::fromLatin1(r.playInto), {"-P", "{ stream.capture.sink = true }"});
    auto player =
        play(stereoToneFile(r.leftHz, r.rightHz, kTone, 90), QString::fromLatin1(r.playInto));
    std::string heard;
    ASSERT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    ASSERT_TRUE(hears(fed, left, right, kWait, &heard)) << heard;
    const verdict::Place fromB1 = verdict::endOf(b1.capture());
    const verdict::Place fromFed = verdict::endOf(fed.capture());

    for (const int64_t frames : {256, 512, 128, 1024}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        plan.bufferFrames = frames;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        EXPECT_EQ(report.bufferFrames, frames);
        EXPECT_EQ(controller.aggregate(), aggregate) << "the engine was rebuilt";
        EXPECT_TRUE(waitFor(
            kWait, [&] { return kr_last_frame_count(controller.engine()) == uint32_t(frames); }));
    }
    // The session allows 48 kHz only, so the graph goes on at it, and so
    // does the engine.
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz asked");
        plan.sampleRate = rate;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        EXPECT_EQ(report.sampleRate, 48000);
        EXPECT_EQ(report.bufferFrames, plan.bufferFrames);
        EXPECT_EQ(controller.aggregate(), aggregate) << "the engine was rebuilt";
    }
    EXPECT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;

    expectNoGapBeyondThePlayers(b1.capture(), fromB1, fed.capture(), fromFed);
}

// A hardware strip's device and channels change on the running engine: the
// tone through strip 3 to B1 plays on with no gap longer than 1 ms, and the
// changed strip's new source is heard on A1 from the switch's first cycle or
// the next.
void PipeWireEngineTest::deviceChangeOnTheRunningEngine(bool tapped) {
    const Route& r = kRoutes[0];
    const QString mic = QStringLiteral("korbelin_test_mic");
    const QString mic2 = kSecondMic;
    const auto loopback = secondMicrophone();
    ASSERT_TRUE(waitFor(kWait, [&] { return CA::deviceID(mic2).has_value(); }));
    const Expected left{{{r.leftHz, kTone}}}, right{{{r.rightHz, kTone}}};
    EngineController controller;
    routeOnly(controller, r.strip, r.bus);
    routeOnly(controller, 0, kA1);
    RoutingPlan plan = planFor(r);
    plan.strips[0] = RoutingPlan::Source{mic, 0, 1};
    plan.loop = tapped ? std::optional(RoutingPlan::LoopTap{}) : std::nullopt;
    ASSERT_NO_THROW(controller.start(plan, true));
    const AudioObjectID aggregate = controller.aggregate();
    ASSERT_EQ(controller.tap() != 0, tapped);
    StreamRecorder b1(QString::fromLatin1(r.recordFrom));
    StreamRecorder fed(QString::fromLatin1(r.playInto), {"-P", "{ stream.capture.sink = true }"});
    StreamRecorder a1(QStringLiteral("korbelin_test_speakers"),
                      {"-P", "{ stream.capture.sink = true }"});
    auto player =
        play(stereoToneFile(r.leftHz, r.rightHz, kTone, 90), QString::fromLatin1(r.playInto));
    auto micPlayer = play(stereoToneFile(330, 880, kTone, 90), mic2 + "_feed");
    std::string heard;
    ASSERT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    ASSERT_TRUE(hears(fed, left, right, kWait, &heard)) << heard;
    // The players are applications: the loopback strip hears them through the tap.
    const auto tapHeard = [&] {
        return waitFor(kWait, [&] {
            float l = 0, r = 0;
            kr_strip_get_meter(controller.engine(), KR_LOOP_STRIP, &l, &r);
            return l > 0.05f && r > 0.05f;
        });
    };
    if (tapped) {
        ASSERT_TRUE(tapHeard());
    }
    const verdict::Place fromB1 = verdict::endOf(b1.capture());
    const verdict::Place fromFed = verdict::endOf(fed.capture());

    struct Change {
        const char* what;
        RoutingPlan::Source source;
        double leftHz, rightHz; // on A1; 0: silence
    };
    const Change changes[] = {
        {"another microphone, its sides swapped", {mic2, 1, 0}, 880, 330},
        {"back to the first", {mic, 0, 1}, 0, 0},
        {"the other microphone in stereo", {mic2, 0, 1}, 330, 880},
    };
    auto& pw = static_cast<hal::PipeWireSystem&>(sys());
    int placed = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        plan.strips[0] = c.source;
        // Far enough back for the onset to see the quiet before it.
        verdict::Place before = verdict::endOf(a1.capture());
        if (before.run < a1.capture().runs.size())
            before.position = std::max(a1.capture().runs[before.run].position,
                                       before.position - 2 * verdict::Onset::kQuietBefore);
        const uint64_t reshapes = pw.reshaped(aggregate).value_or(Reshaped{}).count;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        if (c.leftHz) {
            // A1 was silent; the tone starts at the switch, on the graph's clock.
            Reshaped switched;
            ASSERT_TRUE(waitFor(kWait, [&] {
                switched = pw.reshaped(aggregate).value_or(Reshaped{});
                return switched.count > reshapes;
            }));
            verdict::Onset onset(before, 0.01f);
            ASSERT_TRUE(waitFor(kWait, [&] { return onset.scan(a1.capture()) != Onset::Looking; }));
            if (onset.scan(a1.capture()) == Onset::Placed) {
                ++placed;
                const int64_t late = onset.at().position - int64_t(switched.position);
                const int64_t cycle = int64_t(kr_last_frame_count(controller.engine()));
                EXPECT_GE(late, 0) << "heard before the switch";
                EXPECT_LE(late, 2 * cycle) << "heard " << late << " frames after the switch";
            }
        }
        EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
        EXPECT_EQ(report.loopActive, tapped);
        EXPECT_TRUE(controller.isRunning());
        EXPECT_EQ(controller.aggregate(), aggregate) << "the engine was rebuilt";
        const Expected side = c.leftHz ? Expected{{{c.leftHz, kTone}}} : kSilence;
        const Expected other = c.rightHz ? Expected{{{c.rightHz, kTone}}} : kSilence;
        EXPECT_TRUE(hears(a1, side, other, kWait, &heard)) << heard;
    }
    EXPECT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    if (tapped) {
        EXPECT_TRUE(tapHeard()) << "the tap was lost in a change";
    }
    // Sound on the recorder's first frame after frames it missed cannot be placed.
    EXPECT_GT(placed, 0) << "no onset could be placed";

    expectNoGapBeyondThePlayers(b1.capture(), fromB1, fed.capture(), fromFed);
}

// The loopback tap turned on, narrowed to one application, muting the
// originals, off and on again on the running engine: B2, fed by the loopback
// strip alone, hears what each tap takes, the speakers what is not muted, and
// the tone through strip 3 to B1 plays on without a gap.
TEST_F(PipeWireEngineTest, ALoopbackTapChangeLeavesTheOtherStripsToneWithoutAGap) {
    const Route& r = kRoutes[0];
    const Expected left{{{r.leftHz, kTone}}}, right{{{r.rightHz, kTone}}};
    EngineController controller;
    routeOnly(controller, r.strip, r.bus);
    routeOnly(controller, KR_LOOP_STRIP, kB2);
    RoutingPlan plan = planFor(r);
    plan.loop.reset();
    ASSERT_NO_THROW(controller.start(plan, true));
    const AudioObjectID aggregate = controller.aggregate();
    StreamRecorder b1(QString::fromLatin1(r.recordFrom));
    StreamRecorder fed(QString::fromLatin1(r.playInto), {"-P", "{ stream.capture.sink = true }"});
    StreamRecorder b2(QStringLiteral("Korbelin_B2"));
    StreamRecorder speakers(QStringLiteral("korbelin_test_speakers"),
                            {"-P", "{ stream.capture.sink = true }"});
    auto player =
        play(stereoToneFile(r.leftHz, r.rightHz, kTone, 90), QString::fromLatin1(r.playInto));
    auto wanted = play(stereoToneFile(330, 880, kTone, 90), "korbelin_test_speakers",
                       {"-P", "{ application.id = hu.korbelin.test.wanted.player }"});
    auto other = play(stereoToneFile(550, 770, kTone, 90), "korbelin_test_speakers",
                      {"-P", "{ application.id = hu.korbelin.test.other }"});
    std::string heard;
    ASSERT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;
    ASSERT_TRUE(hears(fed, left, right, kWait, &heard)) << heard;
    const verdict::Place fromB1 = verdict::endOf(b1.capture());
    const verdict::Place fromFed = verdict::endOf(fed.capture());

    RoutingPlan::LoopTap oneApp;
    oneApp.global = false;
    oneApp.bundleIDs = {QStringLiteral("hu.korbelin.test.wanted")};
    RoutingPlan::LoopTap muting;
    muting.muteOriginal = true;
    const Expected both[] = {{{{330, kTone}, {550, kTone}}}, {{{880, kTone}, {770, kTone}}}};
    const Expected one[] = {{{{330, kTone}}}, {{{880, kTone}}}};
    const Expected none[] = {kSilence, kSilence};
    struct Change {
        const char* what;
        std::optional<RoutingPlan::LoopTap> loop;
        const Expected *onB2, *onSpeakers;
    };
    const Change changes[] = {
        {"every application tapped", RoutingPlan::LoopTap{}, both, both},
        {"one application tapped", oneApp, one, both},
        {"every application, the originals muted", muting, both, none},
        {"no tap", std::nullopt, none, both},
        {"every application again", RoutingPlan::LoopTap{}, both, both},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        plan.loop = c.loop;
        EngineReport report;
        ASSERT_NO_THROW(report = controller.start(plan, true));
        EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
        EXPECT_EQ(report.loopActive, c.loop.has_value());
        EXPECT_EQ(controller.tap() != 0, c.loop.has_value());
        EXPECT_EQ(controller.aggregate(), aggregate) << "the engine was rebuilt";
        EXPECT_TRUE(hears(b2, c.onB2[0], c.onB2[1], kWait, &heard)) << heard;
        EXPECT_TRUE(hears(speakers, c.onSpeakers[0], c.onSpeakers[1], kWait, &heard)) << heard;
    }
    EXPECT_TRUE(hears(b1, left, right, kWait, &heard)) << heard;

    expectNoGapBeyondThePlayers(b1.capture(), fromB1, fed.capture(), fromFed);
}

// A newer change arriving while a device change waits for the graph wins:
// another device change (the running node is busy, so it rebuilds) or the
// running plan at another buffer size (taken in place; the older change
// then gives up before its switch). A1 carries what the newer plan says.
TEST_F(PipeWireEngineTest, ANewerChangeDuringADeviceChangeWins) {
    const QString mic = QStringLiteral("korbelin_test_mic");
    const QString mic2 = kSecondMic;
    const auto loopback = secondMicrophone();
    ASSERT_TRUE(waitFor(kWait, [&] { return CA::deviceID(mic2).has_value(); }));
    auto micPlayer = play(stereoToneFile(330, 880, kTone, 90), mic2 + "_feed");
    struct Case {
        const char* what;
        std::function<void(RoutingPlan&)> newer; // from the running plan
        Expected left, right;                    // on A1 after both
        int64_t frames;
    };
    const Case cases[] = {
        {"another device change",
         [&](RoutingPlan& p) {
             p.strips[0] = RoutingPlan::Source{mic2, 0, 1};
         },
         {{{330, kTone}}},
         {{{880, kTone}}},
         1024},
        {"the running plan at another size", [](RoutingPlan& p) { p.bufferFrames = 512; }, kSilence,
         kSilence, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineController controller;
        routeOnly(controller, 0, kA1);
        RoutingPlan running = planFor(kRoutes[0]);
        running.strips[0] = RoutingPlan::Source{mic, 0, 1};
        running.loop.reset();
        ASSERT_NO_THROW(controller.start(running, true));
        StreamRecorder a1(QStringLiteral("korbelin_test_speakers"),
                          {"-P", "{ stream.capture.sink = true }"});
        RoutingPlan older = running;
        older.strips[0] = RoutingPlan::Source{mic2, 1, 0};
        RoutingPlan newer = running;
        c.newer(newer);
        std::optional<EngineReport> newerReport;
        QTimer::singleShot(0, [&] { newerReport = controller.start(newer, true); });
        EXPECT_NO_THROW(controller.start(older, true));
        ASSERT_TRUE(waitFor(kWait, [&] { return newerReport.has_value(); }));
        EXPECT_TRUE(controller.isRunning());
        EXPECT_EQ(newerReport->bufferFrames, c.frames);
        std::string heard;
        EXPECT_TRUE(hears(a1, c.left, c.right, kWait, &heard)) << heard;
        if (HasFatalFailure()) return;
    }
}

TEST_F(PipeWireEngineTest, AStripsDeviceChangeLeavesTheOtherStripsToneWithoutAGap) {
    // Also with the loopback strip tapping every application, as it does at first.
    for (const bool tapped : {false, true}) {
        SCOPED_TRACE(tapped ? "with the loopback tap" : "without a tap");
        deviceChangeOnTheRunningEngine(tapped);
        if (HasFatalFailure()) return;
    }
}

} // namespace
