// The file reader behind the tape player: every common format decodes to one
// or two channels at the asked rate, PCM and FLAC sample for sample, and a
// seek lands on the exact frame.
#include "media/audio_file_reader.h"
#include "media/record_format.h"
#include "media_test_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(RecordFormat, StoredValuesNamesAndExtensions) {
    struct Row {
        RecordFormat format;
        const char* raw;
        const char* display;
        const char* extension;
    };
    const Row rows[] = {{RecordFormat::wav24, "wav24", "WAV 24 bit", "wav"},
                        {RecordFormat::wav16, "wav16", "WAV 16 bit", "wav"},
                        {RecordFormat::aiff24, "aiff24", "AIFF 24 bit", "aiff"},
                        {RecordFormat::m4a, "m4a", "M4A (AAC)", "m4a"}};
    ASSERT_EQ(allRecordFormats().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allRecordFormats()[i], row.format) << "menu order";
        EXPECT_EQ(rawValue(row.format), QLatin1String(row.raw));
        EXPECT_EQ(recordFormatFromRaw(QLatin1String(row.raw)), row.format);
        EXPECT_EQ(displayName(row.format), QString::fromUtf8(row.display));
        EXPECT_EQ(fileExtension(row.format), QLatin1String(row.extension));
    }
    for (const char* other : {"", "wav", "WAV24", "m4a "})
        EXPECT_EQ(recordFormatFromRaw(QLatin1String(other)), std::nullopt) << other;
}

class ReaderTest : public ::testing::Test {
protected:
    mt::App app;
    mt::TempHome home;
};

// Files written by the ffmpeg program, read at 48000 Hz.
TEST_F(ReaderTest, DecodesCommonFormatsToToneOfRightLengthAndPitch) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        QStringList args;
        int expectChannels;
        double expectLevel; // peak of the 1/8 tone on the left, 0 = not checked
    };
    const Row rows[] = {
        {"s16.wav", 44100, 2, {"-c:a", "pcm_s16le"}, 2, 0.125},
        {"mono24.aiff", 48000, 1, {"-c:a", "pcm_s24be"}, 1, 0.125},
        {"stereo.flac", 48000, 2, {"-c:a", "flac"}, 2, 0.125},
        {"stereo.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "192k"}, 2, 0.125},
        {"stereo.ogg", 48000, 2, {"-c:a", "libopus"}, 2, 0.125},
        {"stereo.m4a", 44100, 2, {"-c:a", "aac"}, 2, 0.125},
        {"surround.wav", 48000, 6, {"-c:a", "pcm_s16le"}, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = home.path(QLatin1String(row.name));
        ASSERT_TRUE(mt::ffmpegTone(path, row.rate, row.channels, 1.0, row.args));
        AudioFileReader reader(path, 48000);
        EXPECT_EQ(reader.channels(), row.expectChannels);
        const double seconds = static_cast<double>(reader.lengthFrames()) / reader.fileRate();
        EXPECT_NEAR(seconds, 1.0, 0.05);
        const mt::Audio audio = mt::readAudio(path, 48000);
        ASSERT_EQ(audio.channels, row.expectChannels);
        // Lossy codecs add up to one frame of padding at the ends.
        EXPECT_NEAR(static_cast<double>(audio.frames()), 48000, 2200);
        for (int c = 0; c < audio.channels; ++c) {
            const mt::ToneMeasure m = mt::measureTone(audio, c);
            EXPECT_NEAR(m.hz, 440, 3) << "channel " << c;
            if (row.expectLevel > 0)
                EXPECT_NEAR(m.peak, row.expectLevel, 0.015) << "channel " << c;
            else
                EXPECT_GT(m.peak, 0.05) << "channel " << c;
        }
    }
}

// Lossless files give back exactly what was written, from the start and after
// a seek to any frame.
TEST_F(ReaderTest, LosslessFilesReadBackExactlyAndSeekToTheFrame) {
    const mt::Audio source = mt::noise16(44100, 2, 30000, 7);
    const QString wav16 = home.path("n16.wav");
    mt::writeAudio(wav16, RecordFormat::wav16, source);
    std::vector<QString> files{wav16};
    for (RecordFormat f : {RecordFormat::wav24, RecordFormat::aiff24}) {
        files.push_back(home.path(rawValue(f) + "." + fileExtension(f)));
        mt::writeAudio(files.back(), f, source);
    }
    files.push_back(home.path("n.flac"));
    ASSERT_TRUE(
        mt::runProgram("ffmpeg", {"-v", "error", "-y", "-i", wav16, "-c:a", "flac", files.back()}));
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const mt::Audio back = mt::readAudio(path, 44100);
        ASSERT_EQ(back.channels, 2);
        ASSERT_EQ(back.frames(), source.frames());
        EXPECT_TRUE(back.samples == source.samples);

        AudioFileReader reader(path, 44100);
        EXPECT_EQ(reader.lengthFrames(), source.frames());
        for (int64_t at : {int64_t{12345}, int64_t{0}, int64_t{29999}, int64_t{4096}}) {
            ASSERT_TRUE(reader.seek(at));
            std::vector<float> got(2 * 600);
            const int n = reader.read(got.data(), 600);
            ASSERT_EQ(n, std::min<int64_t>(600, source.frames() - at)) << "at " << at;
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_EQ(got[i], source.samples[2 * at + i]) << "at " << at << " sample " << i;
        }
        ASSERT_TRUE(reader.seek(source.frames()));
        std::vector<float> rest(2 * 100);
        EXPECT_EQ(reader.read(rest.data(), 100), 0) << "a seek to the end reads nothing";
    }
}

// A 44100 Hz mono tone read at 48000 Hz keeps its pitch, level and length and
// stays one channel.
TEST_F(ReaderTest, ResamplesMonoToneKeepingPitchAndLength) {
    const QString path = home.path("tone.wav");
    mt::writeAudio(path, RecordFormat::wav16, mt::tone(44100, 1, 1.0, 440, 0.5));
    AudioFileReader reader(path, 48000);
    EXPECT_EQ(reader.channels(), 1);
    EXPECT_EQ(reader.fileRate(), 44100);
    EXPECT_EQ(reader.lengthFrames(), 44100);
    const mt::Audio audio = mt::readAudio(path, 48000);
    EXPECT_NEAR(static_cast<double>(audio.frames()), 48000, 2);
    const mt::ToneMeasure m = mt::measureTone(audio, 0);
    EXPECT_NEAR(m.hz, 440, 1);
    EXPECT_NEAR(m.seconds, 1.0, 0.002);
    EXPECT_NEAR(m.peak, 0.5, 0.01);
}

} // namespace

// Compressed files seek to the same samples that reading through from the
// start gives there (within the codec's rounding).
TEST_F(ReaderTest, CompressedFilesSeekToTheFrame) {
    const std::pair<const char*, QStringList> rows[] = {
        {"seek.m4a", {"-c:a", "aac"}},
        {"seek.mp3", {"-c:a", "libmp3lame"}},
        {"seek.ogg", {"-c:a", "libopus"}},
    };
    for (const auto& [name, args] : rows) {
        SCOPED_TRACE(name);
        const QString path = home.path(name);
        ASSERT_TRUE(mt::ffmpegTone(path, 44100, 2, 2.0, args));
        const double rate = AudioFileReader(path, 44100).fileRate(); // Opus decodes at 48 kHz
        const mt::Audio whole = mt::readAudio(path, rate);
        AudioFileReader reader(path, rate);
        for (int64_t at : {int64_t{30000}, int64_t{1000}, int64_t{70001}, int64_t{0}}) {
            ASSERT_TRUE(reader.seek(at));
            std::vector<float> got(2 * 1000);
            ASSERT_EQ(reader.read(got.data(), 1000), 1000) << "at " << at;
            float worst = 0;
            for (int i = 0; i < 2000; ++i)
                worst = std::max(worst, std::fabs(got[i] - whole.samples[2 * at + i]));
            // One frame off on this tone would differ by about 0.008.
            EXPECT_LT(worst, 1e-3) << "at " << at;
        }
    }
}

// A file replaced on disk while loaded must not take over the open decoder:
// rewinding then ends the file instead of feeding it foreign packets.
TEST_F(ReaderTest, RewindAfterTheFileWasReplacedEndsInsteadOfMisdecoding) {
    const QString path = home.root() + QStringLiteral("/loaded.wav");
    const QString other = home.root() + QStringLiteral("/other.mp3");
    ASSERT_TRUE(mt::ffmpegTone(other, 44100, 2, 0.5, {}));
    for (const QString& replacement : {other, QString()}) {
        mt::writeAudio(path, RecordFormat::wav16, mt::tone(48000, 1, 1.0, 440, 0.25));
        AudioFileReader reader(path, 48000);
        std::vector<float> buf(4096);
        ASSERT_EQ(reader.read(buf.data(), 4096), 4096);
        QFile::remove(path);
        if (replacement.isEmpty()) {
            QFile png(path);
            ASSERT_TRUE(png.open(QIODevice::WriteOnly));
            png.write("\x89PNG\r\n\x1a\n not audio at all");
        } else {
            ASSERT_TRUE(QFile::copy(replacement, path));
        }
        EXPECT_FALSE(reader.seek(0));
        EXPECT_EQ(reader.read(buf.data(), 4096), 0);
        // Seeking within the file it has open (the original, still held) works on.
        EXPECT_TRUE(reader.seek(24000));
        EXPECT_EQ(reader.read(buf.data(), 4096), 4096);
    }
}
