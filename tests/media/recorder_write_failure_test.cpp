// A recording whose file can no longer be written: the reason is kept, the
// count stops at what reached the disk, and stop() still hands over the file
// with everything written before the failure.
#include "file_size_limit.h"
#include "recorder_fixture.h"

#include <QFileInfo>
#include <cstring>

namespace {

TEST_F(RecorderTest, AFailingDiskEndsTheCountAndKeepsThePartialFile) {
    constexpr int64_t kLimit = 1 << 20;
    constexpr int kStep = 12000; // 0.25 s, drained before the next
    const struct {
        RecordFormat format;
        int bits;
    } rows[] = {{RecordFormat::wav16, 16}, {RecordFormat::wav24, 24}, {RecordFormat::aiff24, 24}};
    Recorder recorder(engine.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.format).toStdString());
        const int64_t frameBytes = 2 * row.bits / 8;
        QString path;
        std::vector<float> sent;
        int64_t counted = 0;
        {
            FileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.set());
            path = recorder.start(1, row.format, 48000, home.root(), rawValue(row.format));
            while (!recorder.writeError()) {
                ASSERT_LT(int64_t(sent.size()) / 2 * frameBytes, 2 * kLimit) << "no failure seen";
                const std::vector<float> part = pump(kStep);
                sent.insert(sent.end(), part.begin(), part.end());
                const int64_t total = int64_t(sent.size()) / 2;
                ASSERT_TRUE(mt::spinUntil(
                    [&] { return recorder.frames() == total || recorder.writeError(); }));
            }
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
        EXPECT_LE(counted * frameBytes, kLimit);
        EXPECT_GE(counted * frameBytes, kLimit - 3 * kStep * frameBytes);
        EXPECT_EQ(kr_rec_dropped_frames(engine.get()), 0u) << "the ring was still emptied";

        // What was counted is in the file, frame for frame.
        EXPECT_LE(QFileInfo(path).size(), kLimit);
        const mt::Audio file = mt::readAudio(path, 48000);
        ASSERT_EQ(file.channels, 2);
        ASSERT_GE(file.frames(), counted);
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

} // namespace
