// The recorder against an engine pumped by the test itself: what the bus
// carried before stop() is in the file, frame for frame, in a file every
// independent reader agrees on.
#include "audio/ca/audio_error.h"
#include "media/audio_file_reader.h"
#include "recorder_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

TEST_F(RecorderTest, StopWritesEveryFrameCapturedBeforeIt) {
    const std::pair<RecordFormat, int> formats[] = {
        {RecordFormat::wav24, 24}, {RecordFormat::wav16, 16}, {RecordFormat::aiff24, 24}};
    Recorder recorder(engine.get());
    for (const auto& [format, bits] : formats) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString path = recorder.start(1, format, 48000, home.root(), "A2");
        // More than one drain's worth, handed over faster than the 50 ms drain:
        // most of it is still in the ring when stop() is called.
        const std::vector<float> sent = pump(100000);
        EXPECT_EQ(recorder.stop(), path);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.frames(), 100000);
        EXPECT_EQ(kr_rec_dropped_frames(engine.get()), 0u);
        expectFileHolds(path, sent, bits);
    }
}

TEST_F(RecorderTest, StartWhileRecordingCompletesTheFirstFile) {
    Recorder recorder(engine.get());
    const QString first = recorder.start(1, RecordFormat::wav24, 48000, home.root(), "A2");
    const std::vector<float> firstFrames = pump(30000);
    const QString second = recorder.start(1, RecordFormat::wav24, 48000, home.root(), "B1");
    EXPECT_EQ(recorder.frames(), 0) << "the count starts again";
    expectFileHolds(first, firstFrames, 24);
    const std::vector<float> secondFrames = pump(20000);
    EXPECT_EQ(recorder.stop(), second);
    expectFileHolds(second, secondFrames, 24);
    EXPECT_EQ(recorder.stop(), std::nullopt) << "nothing is running any more";
}

struct Probe {
    QString codec, format;
    int rate = 0, channels = 0, bits = 0;
    double bitRate = 0;
    double seconds = 0; // what a player shows as the length
};

Probe ffprobe(const QString& path) {
    const auto out = mt::runProgram("ffprobe", {"-v", "error", "-show_entries",
                                                "stream=codec_name,sample_rate,channels,bits_per_"
                                                "sample,bit_rate:format=format_name,duration",
                                                "-of", "json", path});
    Probe p;
    if (!out) return p;
    const QJsonObject root = QJsonDocument::fromJson(out->toUtf8()).object();
    const QJsonObject stream = root["streams"].toArray().at(0).toObject();
    p.codec = stream["codec_name"].toString();
    p.rate = stream["sample_rate"].toString().toInt();
    p.channels = stream["channels"].toInt();
    p.bits = stream["bits_per_sample"].toInt();
    p.bitRate = stream["bit_rate"].toString().toDouble();
    p.format = root["format"].toObject()["format_name"].toString();
    p.seconds = root["format"].toObject()["duration"].toString().toDouble();
    return p;
}

// ffprobe, FFmpeg's own command-line tool, stands in for any other reader.
TEST_F(RecorderTest, EveryFormatIsWhatAnIndependentReaderSees) {
    struct Row {
        RecordFormat format;
        const char* codec;
        const char* container; // part of ffprobe's format name
        int bits;
    };
    const Row rows[] = {{RecordFormat::wav24, "pcm_s24le", "wav", 24},
                        {RecordFormat::wav16, "pcm_s16le", "wav", 16},
                        {RecordFormat::aiff24, "pcm_s24be", "aiff", 24},
                        {RecordFormat::m4a, "aac", "m4a", 0}};
    // Distinct labels: two recordings of one label in the same second share
    // a name.
    const QString stamp = R"( \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.)";
    // Every file is made before the first probe: the recorder's thread is gone
    // before a process is started (ThreadSanitizer cannot follow the spawn).
    struct Made {
        const Row* row;
        double rate;
        QString label;
        QString path;
    };
    std::vector<Made> made;
    {
        Recorder recorder(engine.get());
        for (const double rate : {44100.0, 48000.0}) {
            kr_set_sample_rate(engine.get(), rate);
            for (const Row& row : rows) {
                const QString label = rawValue(row.format) + QString::number(rate);
                const QString path = recorder.start(1, row.format, rate, home.root(), label);
                EXPECT_EQ(recorder.sampleRate(), rate);
                pump(static_cast<int>(rate)); // one second
                recorder.stop();
                made.push_back({&row, rate, label, path});
            }
        }
    }
    for (const Made& m : made) {
        SCOPED_TRACE(std::string(m.row->codec) + " at " + std::to_string(m.rate));
        const QRegularExpression name("^Korbelin " + m.label + stamp +
                                      fileExtension(m.row->format) + "$");
        EXPECT_TRUE(name.match(QFileInfo(m.path).fileName()).hasMatch()) << m.path.toStdString();
        const Probe p = ffprobe(m.path);
        EXPECT_EQ(p.codec.toStdString(), m.row->codec);
        EXPECT_TRUE(p.format.contains(QLatin1String(m.row->container))) << p.format.toStdString();
        EXPECT_EQ(p.rate, static_cast<int>(m.rate));
        EXPECT_EQ(p.channels, 2);
        EXPECT_EQ(p.bits, m.row->bits);
        // AAC may count its priming and padding, a frame each.
        EXPECT_NEAR(p.seconds, 1.0, 2 * 1024 / m.rate);
        if (m.row->format == RecordFormat::m4a) {
            EXPECT_NEAR(p.bitRate, 256000, 256000 * 0.1);
        }
    }
}

TEST_F(RecorderTest, AacRecordingKeepsToneLevelAndLength) {
    Recorder recorder(engine.get());
    const QString path = recorder.start(1, RecordFormat::m4a, 48000, home.root(), "A2");
    const mt::Audio tone = mt::tone(48000, 2, 1.0, 1000, 0.5);
    process(tone.samples);
    recorder.stop();
    const mt::Audio back = mt::readAudio(path, 48000);
    ASSERT_EQ(back.channels, 2);
    // Priming is trimmed on reading; the last encoder frame may be padded.
    EXPECT_GE(back.frames(), 48000);
    EXPECT_LE(back.frames(), 48000 + 1024);
    // The player's length leaves the priming out as well.
    EXPECT_NEAR(double(AudioFileReader(path, 48000).lengthFrames()), 48000, 1024);
    for (int c = 0; c < 2; ++c) {
        const mt::ToneMeasure m = mt::measureTone(back, c);
        EXPECT_NEAR(m.hz, 1000, 2);
        EXPECT_NEAR(m.rms, 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(m.seconds, 1.0, 0.01);
    }
}

TEST_F(RecorderTest, CreatesMissingFoldersAndNamesFileByLocalTime) {
    Recorder recorder(engine.get());
    const QString folder = home.path("a/b/c");
    const QDateTime before = QDateTime::currentDateTime();
    const QString path = recorder.start(1, RecordFormat::wav16, 48000, folder, "B2");
    const QDateTime after = QDateTime::currentDateTime();
    recorder.stop();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(QFile::exists(path));
    const QString name = QFileInfo(path).fileName();
    ASSERT_TRUE(name.startsWith("Korbelin B2 ") && name.endsWith(".wav")) << name.toStdString();
    const QDateTime stamp =
        QDateTime::fromString(name.mid(12, 19), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    ASSERT_TRUE(stamp.isValid()) << name.toStdString();
    EXPECT_GE(stamp.secsTo(after), 0);
    EXPECT_LE(stamp.secsTo(before), 0);
    EXPECT_EQ(recorder.url(), path) << "kept after stop";

    // A name taken by an earlier recording in the same second gets a number;
    // nothing is overwritten. The names of the next seconds are taken too, so
    // the clock moving on cannot dodge the case.
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 3; ++s) {
        taken << QDir(folder).filePath("Korbelin B2 " +
                                       now.addSecs(s).toString("yyyy-MM-dd HH.mm.ss") + ".wav");
        QFile f(taken.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    const QString again = recorder.start(1, RecordFormat::wav16, 48000, folder, "B2");
    recorder.stop();
    EXPECT_FALSE(taken.contains(again));
    EXPECT_TRUE(again.endsWith(" (2).wav")) << again.toStdString();
    for (const QString& earlier : taken) {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "earlier");
    }

    // A label cannot lead the file out of the folder.
    const QString odd = recorder.start(1, RecordFormat::wav16, 48000, folder, "../x");
    recorder.stop();
    EXPECT_EQ(QFileInfo(odd).absolutePath(), QDir(folder).absolutePath());
}

TEST_F(RecorderTest, DefaultFolderIsTheMusicFolderPlusKorbelin) {
    EXPECT_EQ(Recorder::defaultFolder(), home.path("Music/Korbelin"));
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_MUSIC_DIR=\"$HOME/Zene\"\n");
    dirs.close();
    EXPECT_EQ(Recorder::defaultFolder(), home.path("Zene/Korbelin"));
}

TEST_F(RecorderTest, FailuresLeaveNothingRecording) {
    Recorder recorder(engine.get());
    // A running recording is finished before a failing start.
    const QString running = recorder.start(1, RecordFormat::wav24, 48000, home.root(), "A2");
    const std::vector<float> runningFrames = pump(5000);
    QFile blocker(home.path("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        recorder.start(1, RecordFormat::wav24, 48000, home.path("plain-file/sub"), "A2");
        ADD_FAILURE() << "no error";
    } catch (const CA::AudioError& e) {
        EXPECT_EQ(e.description(), "A mappa nem hozható létre: " + home.path("plain-file/sub") +
                                       " (az útvonal egyik tagja nem mappa)");
    }
    EXPECT_FALSE(recorder.isRecording());
    expectFileHolds(running, runningFrames, 24);

    struct Row {
        QString folder;
        RecordFormat format;
        double rate;
        const char* message;
    };
    const Row rows[] = {
        // procfs takes no new files, not even from root; the message names the file.
        {"/proc/self", RecordFormat::wav24, 48000,
         "Nem sikerült létrehozni a felvételi fájlt: /proc/self/Korbelin A2 "},
        {home.path("odd"), RecordFormat::m4a, 1234, "A felvételi formátum nem támogatott"},
        {home.path("odd2"), RecordFormat::wav16, 0, "A felvételi formátum nem támogatott"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder.toStdString() + " " + rawValue(row.format).toStdString());
        try {
            recorder.start(1, row.format, row.rate, row.folder, "A2");
            ADD_FAILURE() << "no error";
        } catch (const CA::AudioError& e) {
            EXPECT_TRUE(e.message.startsWith(QString::fromUtf8(row.message)))
                << e.message.toStdString();
            EXPECT_NE(e.status, 0);
        }
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.stop(), std::nullopt);
        // The ring stays off: nothing is captured.
        pump(1000);
        std::vector<float> sink(2 * 1000);
        EXPECT_EQ(kr_rec_read(engine.get(), sink.data(), 1000), 0u);
        // The file begun would not decode: it is gone.
        if (row.folder.startsWith(home.root())) {
            EXPECT_EQ(QDir(row.folder).entryList(QDir::Files), QStringList());
        }
    }
}

TEST_F(RecorderTest, SourceIndexChoosesTheBus) {
    Recorder recorder(engine.get());
    struct Row {
        int source;
        bool hasSignal;
    };
    // Strip 0 feeds bus 1 only; an index beyond the buses keeps the last one.
    const Row rows[] = {{1, true}, {3, false}, {7, false}, {1, true}, {9, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        const QString path = recorder.start(row.source, RecordFormat::wav16, 48000, home.root(),
                                            "X" + QString::number(row.source));
        pump(4096);
        recorder.stop();
        const mt::Audio file = mt::readAudio(path, 48000);
        EXPECT_EQ(file.frames(), 4096) << "the file is written either way";
        const bool loud =
            std::any_of(file.samples.begin(), file.samples.end(), [](float v) { return v != 0; });
        EXPECT_EQ(loud, row.hasSignal);
    }
}

} // namespace
