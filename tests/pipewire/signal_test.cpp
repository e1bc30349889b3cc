// Sound through the mixer end to end: real clients play into the session,
// the engine runs on the PipeWire backend, another client records, and the
// recording's frequency and level are checked.
#include "pw_session.h"

#include "audio/engine_controller.h"

#include <QtGlobal>

namespace {

constexpr double kTone = 0.3;
constexpr uint32_t kA1 = 0, kB1 = 3;

struct Route {
    const char* what;
    uint32_t strip;
    const char* source; // the strip's device; none for the loopback strip
    bool globalTap;
    const char* playInto;
    double hz;
    uint32_t bus;
    const char* recordFrom;
    bool recordMonitor; // record what a sink plays
};

const Route kRoutes[] = {
    {"virtual input to B1", 3, "Korbelin_Input_Tap", false, "Korbelin_Input", 440, kB1,
     "Korbelin_B1", false},
    {"global tap to B1", KR_LOOP_STRIP, nullptr, true, "korbelin_test_speakers", 660, kB1,
     "Korbelin_B1", false},
    {"microphone to A1", 0, "korbelin_test_mic", false, "korbelin_test_mic_feed", 880, kA1,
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
    plan.bufferFrames = 256;
    plan.buses[kA1] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    plan.buses[kB1] = RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0};
    if (r.source) plan.strips[r.strip] = RoutingPlan::Source{QString::fromLatin1(r.source), 0, 1};
    if (r.globalTap) plan.loop = RoutingPlan::LoopTap{};
    return plan;
}

class PipeWireSignalTest : public PipeWireTest, public ::testing::WithParamInterface<Route> {};

TEST_P(PipeWireSignalTest, ToneArrivesWithItsFrequencyAndLevel) {
    const Route& r = GetParam();
    EngineController controller;
    kr_strip_set_route(controller.engine(), r.strip, r.bus, 1);
    EngineReport report;
    ASSERT_NO_THROW(report = controller.start(planFor(r), true));
    ASSERT_TRUE(controller.isRunning());
    EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
    EXPECT_EQ(report.sampleRate, 48000);
    EXPECT_EQ(report.bufferFrames, 256);
    EXPECT_EQ(report.loopActive, r.globalTap);

    auto player = play(toneFile(r.hz, kTone, 6), QString::fromLatin1(r.playInto));
    runFor(0.5);
    const QStringList extra =
        r.recordMonitor ? QStringList{"-P", "{ stream.capture.sink = true }"} : QStringList{};
    const Signal s = record(QString::fromLatin1(r.recordFrom), 2.5, extra);
    player->stop();
    controller.stop();

    EXPECT_GT(kr_callback_count(controller.engine()), 0u);
    EXPECT_NEAR(s.frequency, r.hz, r.hz * 0.01);
    // Unity gain all the way: within 1 dB of what was played.
    EXPECT_NEAR(20 * std::log10(std::max(s.amplitude, 1e-6) / kTone), 0.0, 1.0);
    EXPECT_GT(s.seconds, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Routes, PipeWireSignalTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace

namespace {

class PipeWireEngineTest : public PipeWireTest {};

TEST_F(PipeWireEngineTest, ApplicationTapTakesOnlyTheMatchingApplication) {
    RoutingPlan plan = planFor(kRoutes[1]);
    plan.loop->global = false;
    plan.loop->bundleIDs = {QStringLiteral("hu.korbelin.test.wanted")};
    EngineController controller;
    kr_strip_set_route(controller.engine(), KR_LOOP_STRIP, kB1, 1);
    ASSERT_NO_THROW(controller.start(plan, true));

    // Both start after the engine: the tap follows streams as they come.
    auto wanted = play(toneFile(440, kTone, 6), "korbelin_test_speakers",
                       {"-P", "{ application.id = hu.korbelin.test.wanted.player }"});
    auto other = play(toneFile(660, kTone, 6), "korbelin_test_speakers",
                      {"-P", "{ application.id = hu.korbelin.test.other }"});
    runFor(0.5);
    const Signal s = record("Korbelin_B1", 2.5);
    EXPECT_NEAR(s.frequency, 440, 4.4);
    EXPECT_NEAR(s.amplitude, kTone, kTone * 0.12);
}

TEST_F(PipeWireEngineTest, ReportedRateAndBufferAreWhatTheGraphRuns) {
    struct Case {
        double askedRate;
        int64_t askedFrames;
        double rate; // the session allows 48 kHz only
        uint32_t frames;
    };
    const Case cases[] = {
        {48000, 128, 48000, 128}, {48000, 512, 48000, 512}, {44100, 256, 48000, 256}};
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
        runFor(0.3);
        EXPECT_EQ(kr_last_frame_count(controller.engine()), c.frames);
    }
}

} // namespace
