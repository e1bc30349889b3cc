// The plan's clock choice, device order and equality.
#include "audio/routing_plan.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Source = RoutingPlan::Source;
using Sink = RoutingPlan::Sink;

const QString HW = QStringLiteral("hw.speakers");
const QString MIC = QStringLiteral("hw.mic");
const QString V1 = QStringLiteral("Korbelin_B1_Feed");
const QString V2 = QStringLiteral("Korbelin_Input_Tap");
const QString F = QStringLiteral("hw.fallback");

// Strips and buses given as UIDs by index; an empty text is an empty entry.
RoutingPlan plan(std::vector<QString> strips, std::vector<QString> buses, bool loop = false,
                 std::optional<QString> fallback = std::nullopt) {
    RoutingPlan p;
    // Shorter lists leave the remaining entries empty. The loops below index without a check, so a
    // test may give at most 7 strips and 5 buses.
    p.strips.resize(7);
    p.buses.resize(5);
    for (size_t i = 0; i < strips.size(); ++i)
        if (!strips[i].isEmpty()) p.strips[i] = Source{strips[i], 0, 1};
    for (size_t i = 0; i < buses.size(); ++i)
        if (!buses[i].isEmpty()) p.buses[i] = Sink{buses[i], 0};
    if (loop) p.loop = RoutingPlan::LoopTap{};
    p.fallbackClockUID = fallback;
    return p;
}

// Taken together the rows fix the order of choice: bus 0 whatever it is, then a hardware bus, a
// hardware strip, a virtual bus, a virtual strip, and the fallback only when there is a loop. The
// plans hold nothing but UIDs and channels, so whether a device is virtual has to follow from its
// UID.
TEST(RoutingPlanClock, ChoosesTheClockAndOrdersTheDevices) {
    const struct {
        const char* what;
        RoutingPlan plan;
        std::optional<QString> clock;
        QStringList ordered;
    } cases[] = {
        {"A1 wins even when virtual", plan({}, {V1, HW}), V1, {V1, HW}},
        {"hardware bus before virtual bus", plan({}, {{}, V1, {}, HW}), HW, {HW, V1}},
        {"hardware strip before virtual bus", plan({{}, MIC}, {{}, V1}), MIC, {MIC, V1}},
        {"hardware strip before virtual strip", plan({V2, HW}, {}), HW, {HW, V2}},
        {"virtual only: first bus", plan({V2}, {{}, {}, V1}), V1, {V1, V2}},
        {"virtual only: first strip", plan({{}, {}, V2}, {}), V2, {V2}},
        {"nothing", plan({}, {}), std::nullopt, {}},
        {"nothing but a loop", plan({}, {}, true, F), F, {F}},
        {"a loop without fallback", plan({}, {}, true), std::nullopt, {}},
        {"fallback ignored without a loop", plan({}, {}, false, F), std::nullopt, {}},
        {"each device once", plan({MIC, MIC, HW}, {HW, MIC, HW}), HW, {HW, MIC}},
        {"clock first, buses, then strips",
         plan({V2, MIC}, {{}, V1, {}, HW}),
         HW,
         {HW, V1, V2, MIC}},
    };
    // The two results depend on each other: the clock, if there is one, comes first in the ordered
    // list and is not repeated at its own place. In the last row HW is bus 3 but leads, then V1
    // from bus 1, then V2 and MIC from the strips.
    for (const auto& c : cases) {
        EXPECT_EQ(c.plan.clockUID(), c.clock) << c.what;
        EXPECT_EQ(c.plan.orderedUIDs(), c.ordered) << c.what;
    }
}

// Built by hand because plan() makes five bus entries, so bus 0 would be there to look at. The
// empty strip 0 also has to be skipped to reach MIC.
TEST(RoutingPlanClock, EmptyBusListFallsThroughToStrips) {
    RoutingPlan p;
    p.strips = {std::nullopt, Source{MIC, 0, std::nullopt}};
    EXPECT_EQ(p.clockUID(), MIC);
}

TEST(RoutingPlanEquality, EveryFieldTakesPart) {
    // Every optional that a change below resets is filled here; resetting an empty one would
    // change nothing and the row would fail.
    RoutingPlan base = plan({MIC}, {HW}, true, F);
    base.loop->processes = {10, 11};
    EXPECT_EQ(base, base);

    // Made from scratch with the same values, so equality must come from the contents and not from
    // comparing an object with itself.
    RoutingPlan rebuilt = plan({MIC}, {HW}, true, F);
    rebuilt.loop->processes = {10, 11};
    EXPECT_EQ(rebuilt, base);

    // Each row alters one thing, so a failing row names the field that the comparison overlooks. A
    // new value must differ from the one in `base`. The order of the processes counts: {10, 11}
    // and {11, 10} are different plans.
    const std::vector<std::pair<const char*, void (*)(RoutingPlan&)>> changes = {
        {"buffer size", [](RoutingPlan& p) { p.bufferFrames = 256; }},
        {"rate", [](RoutingPlan& p) { p.sampleRate = 44100; }},
        {"NaN rate", [](RoutingPlan& p) { p.sampleRate = std::nan(""); }},
        {"strip right channel", [](RoutingPlan& p) { p.strips[0]->right.reset(); }},
        {"strip left channel", [](RoutingPlan& p) { p.strips[0]->left = 1; }},
        {"bus channel", [](RoutingPlan& p) { p.buses[0]->left = 2; }},
        {"bus removed", [](RoutingPlan& p) { p.buses[0].reset(); }},
        {"process order",
         [](RoutingPlan& p) {
             p.loop->processes = {11, 10};
         }},
        {"bundle IDs", [](RoutingPlan& p) { p.loop->bundleIDs = {QStringLiteral("a")}; }},
        {"mute original", [](RoutingPlan& p) { p.loop->muteOriginal = true; }},
        {"global", [](RoutingPlan& p) { p.loop->global = false; }},
        {"no loop", [](RoutingPlan& p) { p.loop.reset(); }},
        {"fallback clock", [](RoutingPlan& p) { p.fallbackClockUID.reset(); }},
        {"an extra strip entry", [](RoutingPlan& p) { p.strips.push_back(std::nullopt); }},
    };
    for (const auto& [what, change] : changes) {
        // A fresh copy for each row, since changes that piled up would hide a field left out of
        // the comparison.
        RoutingPlan changed = base;
        change(changed);
        EXPECT_FALSE(changed == base) << what;
    }

    // NaN equals nothing, itself included, so a plan with such a rate differs even from itself. A
    // shortcut that compares addresses first would break this.
    RoutingPlan nan = base;
    nan.sampleRate = std::nan("");
    EXPECT_FALSE(nan == nan);
}

TEST(EngineReportEquality, ComparesEveryField) {
    EngineReport a{48000, 512, {QStringLiteral("Null Output")}, {}, 2, 2, false, -1, true};
    EngineReport b = a;
    EXPECT_EQ(a, b);
    b.loopChannelOffset = 2;
    EXPECT_FALSE(a == b);
    // Back to equal before the next change, so that one field alone decides each result.
    b = a;
    b.missing = {QStringLiteral("x")};
    EXPECT_FALSE(a == b);
    b = a;
    b.realtime = false;
    EXPECT_FALSE(a == b);
}

} // namespace
