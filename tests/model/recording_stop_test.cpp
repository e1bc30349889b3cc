// Every way the engine stops or restarts at a new rate while a recording
// runs ends the recording first: the file is complete and decodable with
// every frame the recorder wrote, and the model no longer says it records.
#include "media/audio_file_reader.h"
#include "media/recorder.h"
#include "tests/model/model_fixture.h"

#include <QFileInfo>

namespace {

struct StopCause {
    const char* name;
    RecordFormat format;
    std::function<void(MixerModel&, hal::NullSystem&)> stop;
    EngineStatus::Kind after;
};

void PrintTo(const StopCause& c, std::ostream* os) {
    *os << c.name;
}

class RecordingStopTest : public ModelTest, public ::testing::WithParamInterface<StopCause> {};

TEST_P(RecordingStopTest, TheRecordingIsFinishedFirst) {
    const StopCause& cause = GetParam();
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning() && !m.rebuildPending(); }));
    m.setRecordFolder(homePath() + QStringLiteral("/rec-") + QString::fromLatin1(cause.name));
    m.setRecordFormat(cause.format);
    m.startRecording();
    ASSERT_TRUE(m.isRecording());
    const QString file = *m.lastRecording();
    // Some of the mix reaches the file before the stop.
    ASSERT_TRUE(waitFor([&] { return m.recorder().frames() >= 4800; }));

    cause.stop(m, null());
    ASSERT_TRUE(waitFor([&] { return !m.rebuildPending(); }));
    EXPECT_EQ(m.status().kind, cause.after) << m.status().text().toStdString();
    EXPECT_FALSE(m.isRecording());
    EXPECT_FALSE(m.recorder().isRecording());
    EXPECT_EQ(m.lastRecording(), file);
    EXPECT_FALSE(RecordingMarker::read()); // nothing left for a repair at the next start

    // The file holds what was written, at the rate it was recorded at.
    const int64_t written = m.recorder().frames();
    AudioFileReader reader(file, 48000);
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.fileRate(), 48000);
    EXPECT_EQ(reader.lengthFrames(), written);
    std::vector<float> buffer(2 * 4096);
    int64_t decoded = 0;
    while (const int n = reader.read(buffer.data(), 4096)) decoded += n;
    EXPECT_EQ(decoded, written);
    EXPECT_EQ(QFileInfo(file).suffix(), fileExtension(cause.format));
}

using Kind = EngineStatus::Kind;

INSTANTIATE_TEST_SUITE_P(
    Causes, RecordingStopTest,
    ::testing::Values(
        // The header's power button and the remote control's "engine stop".
        StopCause{"stopEngine", RecordFormat::wav24,
                  [](MixerModel& m, hal::NullSystem&) { m.stopEngine(); }, Kind::stopped},
        StopCause{"toggleEngine", RecordFormat::aiff24,
                  [](MixerModel& m, hal::NullSystem&) { m.toggleEngine(); }, Kind::stopped},
        StopCause{"shutdown", RecordFormat::wav16,
                  [](MixerModel& m, hal::NullSystem&) { m.shutdown(); }, Kind::running},
        // A new rate whose start fails: the engine is down afterwards.
        StopCause{"rateChangeFails", RecordFormat::wav16,
                  [](MixerModel& m, hal::NullSystem& null) {
                      null.failNext(hal::NullSystem::Operation::DeviceStart,
                                    kAudioHardwareUnspecifiedError);
                      m.setSampleRate(44100);
                  },
                  Kind::failed},
        // A new rate the hardware does not take: the engine comes back at the
        // old one.
        StopCause{"rateRefused", RecordFormat::wav24,
                  [](MixerModel& m, hal::NullSystem& null) {
                      null.setRateChangeDelay(-1);
                      m.setSampleRate(96000);
                  },
                  Kind::running},
        // Any other rebuild whose start fails leaves no engine to record.
        StopCause{"rebuildFails", RecordFormat::aiff24,
                  [](MixerModel& m, hal::NullSystem& null) {
                      null.failNext(hal::NullSystem::Operation::DeviceStart,
                                    kAudioHardwareUnspecifiedError);
                      m.setBufferFrames(256);
                  },
                  Kind::failed}),
    [](const ::testing::TestParamInfo<StopCause>& info) { return std::string(info.param.name); });

} // namespace
