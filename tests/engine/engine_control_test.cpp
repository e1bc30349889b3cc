// Creation values and the range rules of the control interface.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(EngineControl, FreshInstanceReportsCreationValues) {
    auto e = rig::make();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sample_rate.load(), 48000.0);
    for (uint32_t s = 0; s < KR_STRIPS; ++s) {
        // Starting from -1 makes a getter that writes nothing fail, as the 0 has to come from the
        // call.
        float l = -1, r = -1;
        kr_strip_get_meter(e.get(), s, &l, &r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
        EXPECT_EQ(kr_strip_get_reduction_db(e.get(), s), 0.0f);
        EXPECT_EQ(e->strips[s].channel_left.load(), -1);
        EXPECT_EQ(e->strips[s].gate_gain, 1.0f);
    }
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        EXPECT_EQ(e->buses[b].applied_gain, 1.0f);
        EXPECT_EQ(e->buses[b].channel_right.load(), -1);
    }
    EXPECT_EQ(kr_callback_count(e.get()), 0u);
    EXPECT_EQ(kr_last_frame_count(e.get()), 0u);
    EXPECT_EQ(kr_cpu_load(e.get()), 0.0f);
    EXPECT_EQ(e->rec_source.load(), 0);
    EXPECT_EQ(kr_player_is_playing(e.get()), 0);
    EXPECT_EQ(kr_player_space(e.get()), 131072u);
    EXPECT_EQ(kr_player_queued(e.get()), 0u);
    EXPECT_NEAR(e->seconds_per_tick, 1e-9, 1e-15); // steady_clock counts nanoseconds here
}

TEST(EngineControl, SampleRateAcceptsOnlyRatesAbove1000) {
    const struct {
        double given, stored;
    } cases[] = {{1000.0, 48000.0},
                 {-44100.0, 48000.0},
                 {std::nan(""), 48000.0},
                 {1000.001, 1000.001},
                 {96000.0, 96000.0}};
    for (const auto& c : cases) {
        // A new engine for each case, so a refused rate shows as the creation value 48000 and not
        // as the rate stored by an earlier case.
        auto e = rig::make();
        kr_set_sample_rate(e.get(), c.given);
        EXPECT_EQ(e->sample_rate.load(), c.stored) << c.given;
    }
}

TEST(EngineControl, PanIsClampedWithNaNAsFullRight) {
    const struct {
        float given, stored;
    } cases[] = {{3.0f, 1.0f}, {-7.0f, -1.0f}, {kNaN, 1.0f}, {-0.25f, -0.25f}};
    // One engine serves all cases, and each expected pan differs from the one before: a setter
    // that ignored NaN would leave -1 from the second case and fail the third.
    auto e = rig::make();
    for (const auto& c : cases) {
        kr_strip_set_pan(e.get(), 2, c.given);
        EXPECT_EQ(e->strips[2].pan.load(), c.stored) << c.given;
    }
}

// Strips run from 0 to 6 and buses from 0 to 4, so 7 and 5 are the first indices past the end,
// where a missing check would most easily touch a neighbour.
TEST(EngineControl, OutOfRangeIndicesChangeNothingAndReadZero) {
    auto e = rig::make();
    kr_strip_set_route(e.get(), 0, 5, 1);
    kr_strip_set_gain_db(e.get(), 7, -20.0f);
    kr_strip_set_channels(e.get(), 7, 3, 4);
    kr_bus_set_gain_db(e.get(), 5, -20.0f);
    kr_rec_set_source(e.get(), 5);
    // A stray write could land in another strip or bus, so all of them are checked for their
    // creation values, not just those next to the bad index.
    for (const auto& s : e->strips) {
        EXPECT_EQ(s.gain_db.load(), 0.0f);
        EXPECT_EQ(s.channel_left.load(), -1);
        for (const auto& r : s.route) EXPECT_EQ(r.load(), 0);
    }
    for (const auto& b : e->buses) EXPECT_EQ(b.gain_db.load(), 0.0f);
    EXPECT_EQ(e->rec_source.load(), 0);

    e->strips[6].meter_left = 0.5f; // a real meter next door must not leak out
    float l = 5, r = 5;
    kr_strip_get_meter(e.get(), 9, &l, &r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // Set to 5 again, as the strip call left both at 0 and would hide a bus getter that writes
    // nothing.
    l = r = 5;
    kr_bus_get_meter(e.get(), 5, &l, &r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(kr_strip_get_reduction_db(e.get(), 7), 0.0f);
}

// Any non-zero int has to be stored as 1, negative ones included: 42, -3 and 7 all read back as 1.
TEST(EngineControl, SwitchesStoreZeroOrOne) {
    auto e = rig::make();
    kr_strip_set_mute(e.get(), 1, 42);
    kr_strip_set_solo(e.get(), 1, -3);
    kr_strip_set_route(e.get(), 1, 4, 7);
    kr_bus_set_mono(e.get(), 4, 99);
    kr_player_set_playing(e.get(), 2);
    EXPECT_EQ(e->strips[1].mute.load(), 1);
    EXPECT_EQ(e->strips[1].solo.load(), 1);
    EXPECT_EQ(e->strips[1].route[4].load(), 1);
    EXPECT_EQ(e->buses[4].mono.load(), 1);
    EXPECT_EQ(kr_player_is_playing(e.get()), 1);
    kr_strip_set_mute(e.get(), 1, 0);
    EXPECT_EQ(e->strips[1].mute.load(), 0);
}

// The setters keep negative and very high numbers as given, so a stored channel does not prove
// that a buffer has it.
TEST(EngineControl, ChannelsAreStoredUnchecked) {
    auto e = rig::make();
    kr_strip_set_channels(e.get(), 3, 1000, -7);
    kr_bus_set_channels(e.get(), 2, -5, 99);
    EXPECT_EQ(e->strips[3].channel_left.load(), 1000);
    EXPECT_EQ(e->strips[3].channel_right.load(), -7);
    EXPECT_EQ(e->buses[2].channel_left.load(), -5);
    EXPECT_EQ(e->buses[2].channel_right.load(), 99);
}

// Each side of each strip and bus gets -1, so a test fills in only the channels it maps and the
// rest of the map is unassigned.
kr_channel_map unmapped() {
    kr_channel_map m;
    for (auto& s : m.strips) s[0] = s[1] = -1;
    for (auto& b : m.buses) b[0] = b[1] = -1;
    return m;
}

// A published map reaches the channels only at a cycle's start, whole; the
// next waits until that one is taken, and a direct write drops one pending.
TEST(EngineControl, PublishedChannelsAreTakenWholeAtTheNextCycle) {
    auto e = rig::make();
    rig::MonoPath path(64, e.get());
    kr_channel_map m = unmapped();
    m.strips[0][0] = 0;
    m.strips[0][1] = 0;
    m.strips[4][0] = 3;
    m.buses[0][0] = 1;
    m.buses[0][1] = 0;
    // 1 also stands for nothing pending, so the first publish needs no cycle before it.
    EXPECT_EQ(kr_engine_channels_taken(e.get()), 1);
    ASSERT_EQ(kr_engine_publish_channels(e.get(), &m), 1);
    EXPECT_EQ(kr_engine_channels_taken(e.get()), 0);
    kr_channel_map second = unmapped();
    // Refused, not queued: the channels checked below stay as they were until a cycle runs, and
    // `second` has to be published again later.
    EXPECT_EQ(kr_engine_publish_channels(e.get(), &second), 0);
    EXPECT_EQ(e->strips[0].channel_right.load(), -1);
    EXPECT_EQ(e->buses[0].channel_left.load(), 0);

    path.run();
    EXPECT_EQ(kr_engine_channels_taken(e.get()), 1);
    EXPECT_EQ(e->strips[0].channel_right.load(), 0);
    EXPECT_EQ(e->strips[4].channel_left.load(), 3);
    EXPECT_EQ(e->strips[4].channel_right.load(), -1);
    EXPECT_EQ(e->buses[0].channel_left.load(), 1);
    EXPECT_EQ(e->buses[0].channel_right.load(), 0);

    ASSERT_EQ(kr_engine_publish_channels(e.get(), &second), 1);
    // Writing one strip drops the whole pending map, buses included, so it reads as taken without
    // a cycle having run.
    kr_strip_set_channels(e.get(), 0, 0, -1);
    EXPECT_EQ(kr_engine_channels_taken(e.get()), 1);
    path.run();
    EXPECT_EQ(e->strips[0].channel_left.load(), 0);
    // Still 1 from the first map; -1 here would mean the dropped one got through.
    EXPECT_EQ(e->buses[0].channel_left.load(), 1);
}

} // namespace
