// Recordings started and switched while the engine runs on its own thread,
// as a device runs it: each file holds its own bus from its first frame to
// its last, never a piece of the bus recorded before.
#include "media/recorder.h"
#include "media_test_support.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBlock = 256;

class RecorderLiveTest : public ::testing::Test {
protected:
    // Strip 0 carries a positive level to bus 1 (A2) only, strip 1 a
    // negative one to bus 3 (B1) only: a frame tells which bus it came from.
    void SetUp() override {
        kr_engine* e = engine.get();
        kr_set_sample_rate(e, 48000);
        kr_strip_set_channels(e, 0, 0, -1);
        kr_strip_set_channels(e, 1, 1, -1);
        kr_strip_set_route(e, 0, 1, 1);
        kr_strip_set_route(e, 1, 3, 1);
        std::vector<float> input(2 * kBlock);
        for (uint32_t f = 0; f < kBlock; ++f) {
            input[2 * f] = 0.25f;
            input[2 * f + 1] = -0.5f;
        }
        // Eight times real time: frames arrive at every moment of a switch.
        driver = std::make_unique<mt::EngineDriver>(e, 48000, 8.0, kBlock, input);
        driver->waitCycles(8); // past the strips' fade-in
    }
    void TearDown() override { driver->stop(); }

    mt::App app;
    mt::TempHome home;
    mt::EnginePtr engine{kr_engine_create()};
    std::unique_ptr<mt::EngineDriver> driver;
};

TEST_F(RecorderLiveTest, EachFileHoldsOnlyItsOwnBus) {
    Recorder recorder(engine.get());
    struct Made {
        int bus;
        QString path;
        int64_t frames;
    };
    std::vector<Made> made;
    for (int i = 0; i < 12; ++i) {
        const int bus = i % 2 ? 3 : 1;
        // Every start but the first switches a running recording.
        const QString path = recorder.start(bus, RecordFormat::wav24, 48000, home.root(),
                                            "take" + QString::number(i));
        ASSERT_TRUE(mt::spinUntil([&] { return recorder.frames() >= 4800; }));
        made.push_back({bus, path, 0});
        if (i == 11) recorder.stop();
    }
    driver->stop();
    for (const Made& m : made) {
        SCOPED_TRACE(m.path.toStdString());
        const mt::Audio file = mt::readAudio(m.path, 48000);
        ASSERT_GE(file.frames(), 4800);
        const float first = file.samples[0];
        EXPECT_TRUE(m.bus == 1 ? first > 0 : first < 0) << first;
        for (size_t s = 0; s < file.samples.size(); ++s)
            ASSERT_EQ(file.samples[s], first) << "sample " << s << " of bus " << m.bus;
    }
    EXPECT_EQ(kr_rec_dropped_frames(engine.get()), 0u);
}

} // namespace
