// Tape player → player strip → bus A2 → recorder, with a test thread standing
// in for the device. PCM at the engine's rate comes back sample for sample;
// resampled and AAC audio keeps its pitch, level and length.
#include "media/recorder.h"
#include "media/tape_player.h"
#include "media_test_support.h"

#include <gtest/gtest.h>

namespace {

// Each test writes a source file, passes it through playAndRecord and compares the file that comes
// back with what went in. The fixture builds a new engine, driver, player and recorder for each
// call, so rows share only the application object and the temporary home. One test demands equal
// samples and so first strips the silence recorded before playback. The other plays a tone and
// measures it, because resampling and AAC change the samples.
class RoundTripTest : public ::testing::Test {
protected:
    // Plays path through an engine at rate while recording bus A2 in format;
    // returns the recording.
    mt::Audio playAndRecord(const QString& path, double rate, RecordFormat format) {
        mt::EnginePtr engine = mt::makePlayerEngine(rate);
        mt::EngineDriver driver(engine.get(), rate);
        TapePlayer player(engine.get());
        player.engineRunning = [&] { return driver.running(); };
        int finished = 0;
        player.onFinished = [&] { ++finished; };
        Recorder recorder(engine.get());

        player.load(path, rate);
        // The recorder starts before play(), so the file's first frames cannot be missed. The
        // price is some silence at the front of the recording.
        const QString recording = recorder.start(1, format, rate, home.root(), "A2");
        player.play();
        EXPECT_TRUE(mt::spinUntil([&] { return finished > 0; })) << "the end was reached";
        driver.waitCycles(4); // the last frames pass the bus
        recorder.stop();
        // Checked only after the extra cycles and the recorder's stop, so a second end notice
        // arriving in that time would show here.
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(player.state(), TapePlayer::State::stopped);
        EXPECT_EQ(player.position(), 0);
        // Frames dropped on the way to disk would make the comparisons fail for a reason that has
        // nothing to do with playback.
        EXPECT_EQ(kr_rec_dropped_frames(engine.get()), 0u);
        player.close();
        driver.stop();
        return mt::readAudio(recording, rate);
    }

    mt::App app;
    mt::TempHome home;
};

// The recording from its first sound on.
mt::Audio fromFirstSound(const mt::Audio& audio) {
    mt::Audio out{audio.channels, audio.rate, {}};
    const auto first =
        std::find_if(audio.samples.begin(), audio.samples.end(), [](float v) { return v != 0; });
    // Integer division rounds down to the start of a frame: in stereo, a first sound at sample 7
    // gives 7 / 2 * 2 = 6, so left and right stay in place. With nothing but silence the offset is
    // the full size and the result is empty.
    const auto offset = (first - audio.samples.begin()) / audio.channels * audio.channels;
    out.samples.assign(audio.samples.begin() + offset, audio.samples.end());
    return out;
}

TEST_F(RoundTripTest, PcmAtTheEngineRateComesBackExactly) {
    struct Row {
        const char* name;
        RecordFormat format;
        int channels;
    };
    const Row rows[] = {{"stereo24.wav", RecordFormat::wav24, 2},
                        {"stereo16.wav", RecordFormat::wav16, 2},
                        {"mono24.aiff", RecordFormat::aiff24, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first frame of the noise must not be silent on all channels: fromFirstSound would
        // strip it too, and every comparison would be off by a frame.
        const mt::Audio source = mt::noise16(48000, row.channels, 30000, 11);
        const QString path = home.path(row.name);
        mt::writeAudio(path, row.format, source);

        const mt::Audio recorded = fromFirstSound(playAndRecord(path, 48000, RecordFormat::wav24));
        ASSERT_EQ(recorded.channels, 2);
        ASSERT_GE(recorded.frames(), source.frames());
        for (int64_t i = 0; i < source.frames(); ++i)
            for (int c = 0; c < 2; ++c) // a mono file plays the same sample on both sides
                ASSERT_EQ(recorded.at(i, c), source.at(i, c % row.channels))
                    << "frame " << i << " channel " << c;
        for (int64_t i = source.frames(); i < recorded.frames(); ++i)
            ASSERT_EQ(recorded.at(i, 0), 0) << "silence after the end, frame " << i;
    }
}

TEST_F(RoundTripTest, ResampledAndAacAudioKeepsPitchLevelAndLength) {
    struct Row {
        const char* name;
        RecordFormat sourceFormat;
        double sourceRate;
        int channels;
        RecordFormat recordFormat;
        double lengthTolerance; // seconds
    };
    // At 48000 Hz, 0.003 s is 144 frames and 0.01 s is 480, less than half an AAC packet of 1024.
    // A whole packet of tone too many or too few therefore fails.
    const Row rows[] = {
        {"mono44k.wav", RecordFormat::wav16, 44100, 1, RecordFormat::wav24, 0.003},
        {"stereo.m4a", RecordFormat::m4a, 48000, 2, RecordFormat::wav24, 0.01},
        {"stereo.wav", RecordFormat::wav24, 48000, 2, RecordFormat::m4a, 0.01},
        {"mono44k.aiff", RecordFormat::aiff24, 44100, 1, RecordFormat::m4a, 0.01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = home.path(row.name);
        mt::writeAudio(path, row.sourceFormat,
                       mt::tone(row.sourceRate, row.channels, 1.0, 440, 0.5));
        const mt::Audio recorded = playAndRecord(path, 48000, row.recordFormat);
        ASSERT_EQ(recorded.channels, 2);
        for (int c = 0; c < 2; ++c) {
            const mt::ToneMeasure m = mt::measureTone(recorded, c);
            EXPECT_NEAR(m.hz, 440, 2) << "channel " << c;
            EXPECT_NEAR(m.seconds, 1.0, row.lengthTolerance) << "channel " << c;
            // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
            EXPECT_NEAR(m.rms, 0.5 / std::sqrt(2.0), 0.01) << "channel " << c;
        }
        // Only for PCM recordings: AAC is lossy and need not decode to identical channels.
        if (row.channels == 1 && row.recordFormat == RecordFormat::wav24) {
            for (int64_t i = 0; i < recorded.frames(); ++i)
                ASSERT_EQ(recorded.at(i, 0), recorded.at(i, 1)) << "frame " << i;
        }
    }
}

} // namespace
