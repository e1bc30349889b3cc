// The bus pass: gain, mono, clip, meters, outputs and the recorder feed.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using rig::BufferList;

// Two stereo inputs (flat channels 0-1 and 2-3) into strips 0 and 1, both
// routed to bus 0, which sits on output channels 0-1 of a 4-channel buffer.
struct BusRig {
    explicit BusRig(uint32_t frames = 512) : in({{4, frames}}), out({{4, frames}}), frames(frames) {
        for (uint32_t s = 0; s < 2; ++s) {
            kr_strip_set_channels(e.get(), s, int32_t(2 * s), int32_t(2 * s + 1));
            kr_strip_set_route(e.get(), s, 0, 1);
        }
        kr_bus_set_channels(e.get(), 0, 0, 1);
    }
    void input(uint32_t channel, float v) {
        for (uint32_t f = 0; f < frames; ++f) in.at(0, f, channel) = v;
    }
    void run(int cycles = 1) {
        for (int i = 0; i < cycles; ++i) kr_process(e.get(), in.list(), out.list(), frames);
    }
    float at(uint32_t frame, uint32_t channel) { return out.at(0, frame, channel); }
    rig::Engine e = rig::make();
    BufferList in, out;
    uint32_t frames;
};

TEST(BusPass, SumIsClippedOncePerBusAndMetered) {
    BusRig r;
    for (uint32_t c = 0; c < 4; ++c) r.input(c, 0.8f);
    r.run(2);
    EXPECT_EQ(r.at(100, 0), 1.0f);
    EXPECT_EQ(r.at(100, 1), 1.0f);
    float l = 0, rr = 0;
    kr_bus_get_meter(r.e.get(), 0, &l, &rr);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(rr, 1.0f);
    // Strips themselves are not clipped: their meters read the 0.8 each.
    kr_strip_get_meter(r.e.get(), 1, &l, &rr);
    EXPECT_EQ(l, 0.8f);
}

TEST(BusPass, ClipLimitsBothWaysAndTurnsNaNIntoFullScale) {
    BusRig r;
    r.input(0, -3.0f);
    r.input(1, std::numeric_limits<float>::quiet_NaN());
    r.run(2);
    EXPECT_EQ(r.at(100, 0), -1.0f);
    EXPECT_EQ(r.at(100, 1), 1.0f);
}

TEST(BusPass, SilencedBusFadesInOneChunkThenItsMetersDecayToZero) {
    for (const char* how : {"mute", "-59.9 dB"}) {
        BusRig r;
        r.input(0, 0.5f);
        r.input(1, 0.5f);
        r.run(2);
        if (std::string(how) == "mute")
            kr_bus_set_mute(r.e.get(), 0, 1);
        else
            kr_bus_set_gain_db(r.e.get(), 0, -59.9f);
        r.run();
        EXPECT_FLOAT_EQ(r.at(255, 0), 0.25f) << how;
        EXPECT_EQ(r.at(511, 0), 0.0f) << how;
        // A 1/e fall every 0.25 s: below 1e-6 within 13 * 0.25 s, then exactly 0.
        float l = 1, rr = 1;
        r.run(int(3.5 * 48000 / 512));
        kr_bus_get_meter(r.e.get(), 0, &l, &rr);
        EXPECT_EQ(l, 0.0f) << how;
        EXPECT_EQ(rr, 0.0f) << how;
    }
}

TEST(BusPass, MonoBusFoldsOneSidedFeedToHalfOnBothSides) {
    BusRig r;
    r.input(0, 0.6f); // strip 0 left only
    kr_strip_set_channels(r.e.get(), 1, -1, -1);
    kr_strip_set_pan(r.e.get(), 0, -1.0f);
    kr_bus_set_mono(r.e.get(), 0, 1);
    r.input(1, 0.6f);
    r.run(2);
    EXPECT_FLOAT_EQ(r.at(100, 0), 0.3f);
    EXPECT_FLOAT_EQ(r.at(100, 1), 0.3f);
}

TEST(BusPass, OutputMappingWritesOnlyMappedChannelsAndAddsSharedOnes) {
    BusRig r;
    for (uint32_t c = 0; c < 4; ++c) r.input(c, 0.5f);
    kr_strip_set_route(r.e.get(), 1, 0, 0);
    kr_strip_set_route(r.e.get(), 0, 1, 1);
    kr_strip_set_gain_db(r.e.get(), 0, 6.0206f); // strip 0 at 1.0 into buses 0 and 1
    kr_bus_set_channels(r.e.get(), 0, 2, -1);    // left only, on channel 2
    kr_bus_set_channels(r.e.get(), 1, 0, 0);     // both sides onto channel 0
    r.run(2);
    EXPECT_NEAR(r.at(100, 2), 1.0f, 1e-6f);
    EXPECT_EQ(r.at(100, 3), 0.0f);          // the right side goes nowhere, not folded into the left
    EXPECT_NEAR(r.at(100, 0), 2.0f, 2e-6f); // two sides at full scale add, unclipped
    EXPECT_EQ(r.at(100, 1), 0.0f);
}

TEST(BusPass, RecorderReceivesTheBusAsItLeaves) {
    BusRig r(300);
    kr_strip_set_route(r.e.get(), 0, 3, 1);
    kr_bus_set_channels(r.e.get(), 3, 2, 3);
    kr_bus_set_gain_db(r.e.get(), 3, 6.0f);
    for (uint32_t f = 0; f < 300; ++f) {
        r.in.at(0, f, 0) = 0.3f * std::sin(0.05f * float(f));
        r.in.at(0, f, 1) = 0.2f * std::cos(0.03f * float(f));
    }
    kr_rec_set_source(r.e.get(), 3);
    kr_rec_set_enabled(r.e.get(), 1);
    r.run();
    std::vector<float> rec(600);
    ASSERT_EQ(kr_rec_read(r.e.get(), rec.data(), 1000), 300u);
    for (uint32_t f = 0; f < 300; ++f) {
        ASSERT_EQ(rec[2 * f], r.at(f, 2)) << f;
        ASSERT_EQ(rec[2 * f + 1], r.at(f, 3)) << f;
    }
    EXPECT_GT(rig::peak(rec), 0.2f);
}

} // namespace
