// Turning strips, buses, devices and processes into a routing plan, and the
// lists the views offer.
#include "model/bus_model.h"
#include "model/mixer_model.h"
#include "model/plan_builder.h"
#include "model/strip_model.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using CA::AudioDeviceInfo;
using CA::AudioProcessInfo;

// Each test edits strips, buses, the device and process lists or the facts, then asks for a plan
// or a loop tap. The helpers compute from the members as they stand at the call, so one test can
// change a fact and ask again.
class PlanTest : public ::testing::Test {
protected:
    // Every strip starts from the same default state and differs only in the index and the kind
    // derived from it. Buses start with no saved state.
    PlanTest() {
        for (int i = 0; i < KR_STRIPS; ++i) {
            StripState s = MixerModel::defaultLoopStrip();
            m_owned.push_back(std::make_unique<StripModel>(i, StripModel::kindOf(i), s));
            m_strips << m_owned.back().get();
        }
        for (int b = 0; b < KR_BUSES; ++b) {
            m_ownedBuses.push_back(std::make_unique<BusModel>(b, std::nullopt));
            m_buses << m_ownedBuses.back().get();
        }
    }
    RoutingPlan plan() const { return makePlan(sources(), m_facts); }
    std::optional<RoutingPlan::LoopTap> tap() const { return loopTap(sources(), m_facts); }
    PlanSources sources() const { return {m_strips, m_buses, m_devices, m_processes}; }
    StripModel& strip(int i) { return *m_strips[i]; }
    BusModel& bus(int b) { return *m_buses[b]; }
    // The uid fills both text fields, so a test can't tell which of the two a filter looked at.
    // The numbers in and out are the channel counts.
    static AudioDeviceInfo device(const QString& uid, int in, int out) {
        return {0, uid, uid, in, out, 0};
    }

    // The unique_ptr vectors own the models and the lists below hold plain pointers to them. The
    // pointers stay valid while the vectors grow, because only the unique_ptrs move, not the
    // models.
    std::vector<std::unique_ptr<StripModel>> m_owned;
    std::vector<std::unique_ptr<BusModel>> m_ownedBuses;
    QList<StripModel*> m_strips;
    QList<BusModel*> m_buses;
    std::vector<AudioDeviceInfo> m_devices{device(QStringLiteral("mic"), 2, 0),
                                           device(QStringLiteral("speakers"), 0, 2)};
    std::vector<AudioProcessInfo> m_processes;
    PlanFacts m_facts;
};

TEST_F(PlanTest, DevicesJoinThePlanOnlyWhenPresent) {
    strip(1).setDeviceUID(QStringLiteral("mic"));
    // Channels count from zero: left 1 with no right channel is a mono source on the device's
    // second channel.
    strip(1).setChannelLeft(1);
    strip(1).setChannelRight(std::nullopt);
    strip(2).setDeviceUID(QStringLiteral("gone"));
    strip(3).setDeviceUID(QStringLiteral("mic")); // virtual input: never its own device
    bus(0).setDeviceUID(QStringLiteral("speakers"));
    // The speakers have two outputs, yet 4 is expected unchanged in the sink below: the plan
    // copies the channel without comparing it with the device.
    bus(0).setChannelLeft(4);
    bus(1).setDeviceUID(QStringLiteral("gone"));
    bus(3).setDeviceUID(QStringLiteral("speakers")); // B1: never its own device
    m_facts.sampleRate = 96000;
    m_facts.bufferFrames = 128;

    const RoutingPlan p = plan();
    // An unused strip or bus keeps its place as an empty entry, so a position in the plan is still
    // the strip or bus index.
    ASSERT_EQ(p.strips.size(), 7u);
    ASSERT_EQ(p.buses.size(), 5u);
    EXPECT_EQ(p.strips[1], (RoutingPlan::Source{QStringLiteral("mic"), 1, std::nullopt}));
    EXPECT_FALSE(p.strips[2]);
    EXPECT_FALSE(p.strips[3]);
    EXPECT_FALSE(p.strips[4]);
    EXPECT_EQ(p.buses[0], (RoutingPlan::Sink{QStringLiteral("speakers"), 4}));
    EXPECT_FALSE(p.buses[1]);
    EXPECT_FALSE(p.buses[3]);
    EXPECT_FALSE(p.buses[4]);
    EXPECT_EQ(p.sampleRate, 96000);
    EXPECT_EQ(p.bufferFrames, 128);

    // The tap and feed devices are not in m_devices, so this flag alone brings them into the plan.
    // Strip 3 and bus 3 still ignore the device assigned to them above.
    m_facts.driverTapsReachable = true;
    const RoutingPlan withDriver = plan();
    EXPECT_EQ(withDriver.strips[3],
              (RoutingPlan::Source{QStringLiteral("Korbelin_Input_Tap"), 0, 1}));
    EXPECT_EQ(withDriver.strips[4],
              (RoutingPlan::Source{QStringLiteral("Korbelin_AUX_Tap"), 0, 1}));
    EXPECT_EQ(withDriver.buses[3], (RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0}));
    EXPECT_EQ(withDriver.buses[4], (RoutingPlan::Sink{QStringLiteral("Korbelin_B2_Feed"), 0}));
    EXPECT_FALSE(withDriver.strips[5]);
    EXPECT_FALSE(withDriver.strips[6]);
}

TEST_F(PlanTest, FallbackClockOnlyWithALoop) {
    // A default output is known from the start, so the missing clock below can only come from the
    // loop being off.
    m_facts.defaultOutputUID = QStringLiteral("speakers");
    strip(6).setLoopSource(CA::LoopSource::off());
    EXPECT_FALSE(plan().loop);
    EXPECT_FALSE(plan().fallbackClockUID);

    strip(6).setLoopSource(CA::LoopSource::system());
    EXPECT_EQ(plan().fallbackClockUID, QStringLiteral("speakers"));

    // The product's own device as the default output: the first real output.
    m_devices.insert(m_devices.begin(), device(QStringLiteral("Korbelin_Input"), 0, 2));
    // The list is now Korbelin_Input, mic, speakers, hdmi. The search passes over the first as the
    // product's own and mic for having no outputs, so it stops at speakers before it reaches hdmi.
    m_devices.push_back(device(QStringLiteral("hdmi"), 0, 8));
    m_facts.defaultOutputUID = QStringLiteral("Korbelin_Input");
    EXPECT_EQ(plan().fallbackClockUID, QStringLiteral("speakers"));
    m_facts.defaultOutputUID.reset();
    EXPECT_EQ(plan().fallbackClockUID, QStringLiteral("speakers"));
}

TEST_F(PlanTest, SystemTapLeavesOutThisProgram) {
    m_facts.ownProcess = 77;
    m_facts.ownBundleID = QStringLiteral("hu.korbelin.app");
    strip(6).setMuteOriginal(true);
    const auto t = tap();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->global);
    // For a global tap these two lists name what is left out of the capture; for an application
    // tap they name what is captured.
    EXPECT_EQ(t->processes, std::vector<uint32_t>{77});
    EXPECT_EQ(t->bundleIDs, QStringList{QStringLiteral("hu.korbelin.app")});
    EXPECT_TRUE(t->muteOriginal);

    // With default facts there is nothing to leave out, and the lists must be empty rather than
    // hold a zero or a blank identifier.
    m_facts = {};
    EXPECT_TRUE(tap()->processes.empty());
    EXPECT_TRUE(tap()->bundleIDs.isEmpty());
}

TEST_F(PlanTest, ApplicationTapMatchesTheIdentifierAndItsHelpers) {
    // Helpers match by the identifier plus a dot: Player.Helper belongs to Player, while PlayerPro
    // shares only the leading letters and stays out.
    m_processes = {{30, 3, QStringLiteral("org.ex.Player.Helper"), QStringLiteral("H"), true},
                   {12, 1, QStringLiteral("org.ex.Player"), QStringLiteral("Player"), true},
                   {40, 4, QStringLiteral("org.ex.PlayerPro"), QStringLiteral("Pro"), true},
                   {50, 5, QStringLiteral("other"), QStringLiteral("Other"), false}};
    strip(6).setLoopSource(CA::LoopSource::app(QStringLiteral("org.ex.Player")));
    auto t = tap();
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->global);
    // These are the first fields of the entries, not the process numbers 1 and 3. They come out
    // ascending although 30 was listed before 12.
    EXPECT_EQ(t->processes, (std::vector<uint32_t>{12, 30}));
    EXPECT_EQ(t->bundleIDs, (QStringList{QStringLiteral("org.ex.Player"),
                                         QStringLiteral("org.ex.Player.Helper")}));

    // Not running: the tap names the application alone and waits for it.
    m_processes.clear();
    t = tap();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->processes.empty());
    EXPECT_EQ(t->bundleIDs, QStringList{QStringLiteral("org.ex.Player")});
}

TEST_F(PlanTest, OfferedDevicesHideVirtualAndAggregateDevices) {
    // The first three have input channels, and two of them outputs as well, so channel counts
    // alone would offer them; they have to be recognised by their identifiers.
    const std::vector<AudioDeviceInfo> all{
        device(QStringLiteral("Korbelin_Input_Tap"), 2, 0),
        device(QStringLiteral("hu.korbelin.engine.1234"), 4, 4),
        device(QStringLiteral("CADefaultDeviceAggregate-1"), 2, 2),
        device(QStringLiteral("usb"), 2, 2),
        device(QStringLiteral("mic"), 1, 0),
    };
    std::vector<QString> in, out;
    for (const auto& d : inputDevices(all)) in.push_back(d.uid);
    for (const auto& d : outputDevices(all)) out.push_back(d.uid);
    // The order of the full list is kept, and mic is missing from the outputs because it has none.
    EXPECT_EQ(in, (std::vector<QString>{QStringLiteral("usb"), QStringLiteral("mic")}));
    EXPECT_EQ(out, (std::vector<QString>{QStringLiteral("usb")}));
}

TEST(LoopListsTest, OneEntryPerApplicationPlayingFirst) {
    const std::vector<AudioProcessInfo> processes{
        {5, 50, QStringLiteral("org.b.Browser"), QStringLiteral("browser"), false},
        {6, 51, QStringLiteral("org.b.Browser.Tab"), QStringLiteral("tab"), true},
        {7, 60, QStringLiteral("org.a.Zed"), QStringLiteral("Zed"), false},
        {8, 70, QStringLiteral("org.c.Alpha"), QStringLiteral("alpha"), false},
    };
    // Browser.Tab folds into Browser, so four processes give three entries. The merged entry keeps
    // the main process's id, pid and name, but counts as playing because its helper plays, which
    // puts it first.
    const std::vector<AudioProcessInfo> apps = loopApps(processes, runningApps(processes));
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].bundleID, QStringLiteral("org.b.Browser"));
    EXPECT_TRUE(apps[0].isPlaying);
    EXPECT_EQ(apps[0].id, 5u);
    EXPECT_EQ(apps[0].pid, 50);
    EXPECT_EQ(apps[0].name, QStringLiteral("browser"));
    EXPECT_EQ(apps[1].name, QStringLiteral("alpha")); // case-blind order
    EXPECT_EQ(apps[2].name, QStringLiteral("Zed"));
}

TEST(LoopListsTest, SourceNames) {
    const std::vector<RunningApp> apps{
        {QStringLiteral("org.ex.Radio"), 9, QStringLiteral("Rádió")}};
    const std::pair<CA::LoopSource, const char*> cases[] = {
        {CA::LoopSource::off(), "Ki"},
        {CA::LoopSource::system(), "Teljes rendszerhang"},
        {CA::LoopSource::app(QStringLiteral("org.ex.Radio")), "Rádió"},
        {CA::LoopSource::app(QStringLiteral("com.example.Player")), "Player (nem fut)"},
        {CA::LoopSource::app(QStringLiteral("com.example.")), "example (nem fut)"},
        {CA::LoopSource::app(QStringLiteral("...")), "... (nem fut)"},
    };
    // An application that isn't running is named by the last non-empty part of its identifier:
    // "com.example." gives "example". With no such part, as in "...", the whole identifier is
    // shown.
    for (const auto& [source, name] : cases)
        EXPECT_EQ(loopSourceName(source, apps), QString::fromUtf8(name))
            << source.text().toStdString();
}

} // namespace
