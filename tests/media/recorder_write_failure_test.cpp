// A recording whose file can no longer be written: the reason is kept, the
// count stops at what reached the disk, and stop() still hands over the file
// with everything written before the failure, an AAC file up to its last
// whole fragment.
#include "file_size_limit.h"
#include "recorder_fixture.h"

#include "audio/ca/audio_error.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstring>

namespace {

// Pearson correlation of channel c of what was sent and what a file holds,
// over their first frames: near 1 when the file holds that audio in place.
double correlation(const std::vector<float>& sent, const mt::Audio& file, int c, int64_t frames) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double x = sent[size_t(2 * i + c)], y = file.at(i, c);
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double n = double(frames);
    return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

TEST_F(RecorderTest, AFailingDiskEndsTheCountAndKeepsThePartialFile) {
    constexpr int kStep = 12000; // 0.25 s, drained before the next
    const struct {
        RecordFormat format;
        int bits;             // of a PCM sample; 0 for AAC
        double bytesPerFrame; // AAC: at its bit rate
        int64_t limit;
    } rows[] = {{RecordFormat::wav16, 16, 4, 1 << 20},
                {RecordFormat::wav24, 24, 6, 1 << 20},
                {RecordFormat::aiff24, 24, 6, 1 << 20},
                {RecordFormat::m4a, 0, 256000 / 8 / 48000.0, 1 << 18}};
    Recorder recorder(engine.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.format).toStdString());
        QString path;
        std::vector<float> sent;
        int64_t counted = 0;
        int64_t sentWhenFailed = 0;
        {
            FileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.set());
            path = recorder.start(1, row.format, 48000, home.root(), rawValue(row.format));
            while (!recorder.writeError()) {
                ASSERT_LT(double(sent.size()) / 2 * row.bytesPerFrame, 2.0 * double(row.limit))
                    << "no failure seen";
                const std::vector<float> part = pump(kStep);
                sent.insert(sent.end(), part.begin(), part.end());
                const int64_t total = int64_t(sent.size()) / 2;
                ASSERT_TRUE(mt::spinUntil(
                    [&] { return recorder.frames() == total || recorder.writeError(); }));
            }
            sentWhenFailed = int64_t(sent.size()) / 2;
            EXPECT_EQ(*recorder.writeError(), QString::fromLocal8Bit(std::strerror(EFBIG)));
            EXPECT_TRUE(recorder.isRecording()) << "the caller decides when to stop";

            // Not one frame more counts once writing failed, not even the
            // frames stop() drains.
            counted = recorder.frames();
            for (int i = 0; i < 4; ++i) pump(kStep);
            EXPECT_EQ(recorder.stop(), path);
        }
        EXPECT_EQ(recorder.frames(), counted);
        EXPECT_TRUE(recorder.writeError()) << "kept after stop";
        EXPECT_EQ(kr_rec_dropped_frames(engine.get()), 0u) << "the ring was still emptied";
        EXPECT_LE(QFileInfo(path).size(), row.limit);
        const mt::Audio file = mt::readAudio(path, 48000);
        ASSERT_EQ(file.channels, 2);
        ASSERT_GE(file.frames(), counted);

        if (row.bits == 0) {
            // At most the fragment under way is lost (a second, cut at a
            // packet), and what is left is the audio sent, in place.
            EXPECT_GE(counted, sentWhenFailed - 48000 - 1024 - 3 * kStep);
            EXPECT_LE(file.frames(), counted + 48000 + 2048);
            ASSERT_GT(counted, 48000);
            for (int c = 0; c < 2; ++c)
                EXPECT_GT(correlation(sent, file, c, counted), 0.9) << "channel " << c;
            continue;
        }
        // What was counted is in the file, frame for frame.
        const int64_t frameBytes = 2 * row.bits / 8;
        EXPECT_LE(counted * frameBytes, row.limit);
        EXPECT_GE(counted * frameBytes, row.limit - 3 * kStep * frameBytes);
        for (int64_t i = 0; i < 2 * counted; ++i)
            ASSERT_EQ(file.samples[size_t(i)], quantized(sent[size_t(i)], row.bits))
                << "sample " << i;
    }

    // A new recording starts with a clean slate.
    recorder.start(1, RecordFormat::wav16, 48000, home.root(), "again");
    EXPECT_EQ(recorder.writeError(), std::nullopt);
    const std::vector<float> sent = pump(kStep);
    const QString path = *recorder.stop();
    EXPECT_EQ(recorder.writeError(), std::nullopt);
    EXPECT_EQ(recorder.frames(), kStep);
    expectFileHolds(path, sent, 16);
}

// A disk already full when a recording starts, as after one that stopped on
// it: a format whose header goes out at once fails to start; M4A, whose
// header waits for its first fragment, fails at its first drain. Neither
// leaves a file that would not decode.
TEST_F(RecorderTest, AStartOnAFullDiskFailsAndLeavesNoFile) {
    const struct {
        RecordFormat format;
        bool startFails;
    } rows[] = {{RecordFormat::wav16, true},
                {RecordFormat::wav24, true},
                {RecordFormat::aiff24, true},
                {RecordFormat::m4a, false}};
    Recorder recorder(engine.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.format).toStdString());
        const QString folder = home.path(rawValue(row.format));
        {
            FileSizeLimit limit(16); // less than any header
            ASSERT_TRUE(limit.set());
            if (row.startFails) {
                try {
                    recorder.start(1, row.format, 48000, folder, "A2");
                    ADD_FAILURE() << "the start succeeded";
                } catch (const CA::AudioError& e) {
                    EXPECT_TRUE(e.message.startsWith(
                        "Nem sikerült létrehozni a felvételi fájlt: " + folder + "/Korbelin A2 "))
                        << e.message.toStdString();
                    EXPECT_EQ(e.detail, QString::fromLocal8Bit(std::strerror(EFBIG)));
                }
                EXPECT_FALSE(recorder.isRecording());
            } else {
                recorder.start(1, row.format, 48000, folder, "A2");
                int64_t sent = 0;
                for (int i = 0; i < 40 && !recorder.writeError(); ++i) {
                    sent += int64_t(pump(12000).size()) / 2;
                    ASSERT_TRUE(mt::spinUntil(
                        [&] { return recorder.frames() == sent || recorder.writeError(); }));
                }
                ASSERT_TRUE(recorder.writeError()) << "no failure seen";
                recorder.stop();
            }
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // Room again: the next start records.
    const QString path = recorder.start(1, RecordFormat::wav16, 48000, home.root(), "again");
    const std::vector<float> sent = pump(12000);
    EXPECT_EQ(recorder.stop(), path);
    expectFileHolds(path, sent, 16);
}

} // namespace
