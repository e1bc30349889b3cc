// The file writer at the edges of its formats: an AIFF file ends cleanly at
// its size limit, and a WAV file keeps room to become RF64 past 4 GiB.
#include "media/audio_file_writer.h"
#include "media_test_support.h"

#include <QFile>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

class AudioFileWriterTest : public ::testing::Test {
protected:
    mt::App app;
    mt::TempHome home;
};

TEST_F(AudioFileWriterTest, AiffTakesFramesUpToItsLimitAndEndsCleanly) {
    constexpr int64_t kLimit = 10000;
    const mt::Audio audio = mt::noise16(48000, 2, 16000, 7);
    const QString path = home.path("full.aiff");
    AudioFileWriter writer(path, RecordFormat::aiff24, 48000, 2, kLimit);
    EXPECT_TRUE(writer.write(audio.samples.data(), 6000));
    EXPECT_EQ(writer.error(), std::nullopt);
    EXPECT_FALSE(writer.write(audio.samples.data() + 2 * 6000, 6000));
    EXPECT_EQ(writer.error(), QStringLiteral("az AIFF-fájl elérte a legnagyobb méretét"));
    EXPECT_EQ(writer.frames(), kLimit);
    EXPECT_FALSE(writer.write(audio.samples.data() + 2 * 12000, 4000)) << "and stays full";
    EXPECT_EQ(writer.frames(), kLimit);
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(writer.error(), QStringLiteral("az AIFF-fájl elérte a legnagyobb méretét"));

    // A complete file of exactly the frames it took.
    const mt::Audio back = mt::readAudio(path, 48000);
    ASSERT_EQ(back.frames(), kLimit);
    for (size_t i = 0; i < back.samples.size(); ++i)
        ASSERT_EQ(back.samples[i], audio.samples[i]) << "sample " << i;
}

TEST_F(AudioFileWriterTest, FormatLimits) {
    // AIFF chunk sizes are signed 32-bit: a little over two hours of 48 kHz
    // stereo 24-bit audio.
    const std::optional<int64_t> aiff = AudioFileWriter::maxFrames(RecordFormat::aiff24, 2);
    ASSERT_TRUE(aiff);
    EXPECT_GT(*aiff, int64_t(2) * 3600 * 48000);
    EXPECT_LE(*aiff * 6 + 54, int64_t(INT32_MAX) + 8);
    EXPECT_GT((*aiff + 1) * 6 + 54, int64_t(INT32_MAX) + 8 - 6);
    for (RecordFormat f : {RecordFormat::wav24, RecordFormat::wav16, RecordFormat::m4a})
        EXPECT_EQ(AudioFileWriter::maxFrames(f, 2), std::nullopt) << rawValue(f).toStdString();
}

// Past 4 GiB a WAV file needs 64-bit sizes: FFmpeg then rewrites the header
// as RF64 into the JUNK chunk it reserved at the start. A small file stays
// plain RIFF that every reader knows.
TEST_F(AudioFileWriterTest, WavKeepsRoomForRf64) {
    for (RecordFormat f : {RecordFormat::wav24, RecordFormat::wav16}) {
        const QString path = home.path(rawValue(f) + ".wav");
        const mt::Audio audio = mt::noise16(48000, 2, 4800, 3);
        mt::writeAudio(path, f, audio);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(16);
        EXPECT_EQ(head.left(4), "RIFF");
        EXPECT_EQ(head.mid(8, 8), "WAVEJUNK") << "room for the ds64 chunk";
        EXPECT_EQ(mt::readAudio(path, 48000).frames(), 4800);
    }
}

} // namespace
