// Damaged and foreign files: the reader either refuses them with one of its
// two messages or plays what it can and ends. Never a crash, hang or leak
// (this runs under ASan and LeakSanitizer too).
#include "audio/ca/audio_error.h"
#include "media/audio_file_reader.h"
#include "media_test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

const QString kCannotOpen = QStringLiteral("A fájl nem nyitható meg");
const QString kUnsupported = QStringLiteral("A fájl formátuma nem támogatott");

// Frames a damaged one-second file may still yield: the read loop must end.
constexpr int64_t kRunaway = 48000 * 30;

enum class Expect { refused, cannotOpen, refusedOrEnds, plays };

struct Outcome {
    bool threw = false;
    QString message;
    QString description;
    int32_t status = 0;
    int64_t frames = 0;
};

Outcome tryRead(const QString& path) {
    Outcome out;
    try {
        AudioFileReader reader(path, 48000);
        std::vector<float> block(2 * 4096);
        for (int pass = 0; pass < 2; ++pass) {
            int64_t frames = 0;
            for (int got; (got = reader.read(block.data(), 4096)) > 0;) {
                frames += got;
                if (frames > kRunaway) break;
            }
            out.frames = std::max(out.frames, frames);
            reader.seek(pass == 0 ? 0 : reader.lengthFrames() / 2);
        }
    } catch (const CA::AudioError& e) {
        out.threw = true;
        out.message = e.message;
        out.description = e.description();
        out.status = e.status;
    }
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Every step-th byte from first on flipped in some bits.
QByteArray flipped(QByteArray data, int first, int step) {
    for (int i = first; i < data.size(); i += step) data[i] = static_cast<char>(data[i] ^ 0x5A);
    return data;
}

// The WAV "fmt " field at offset within the chunk's body set to value.
QByteArray wavField(QByteArray data, int offset, int bytes, uint32_t value) {
    const int fmt = static_cast<int>(data.indexOf("fmt ")) + 8;
    for (int i = 0; i < bytes; ++i) data[fmt + offset + i] = static_cast<char>(value >> (8 * i));
    return data;
}

class BadFileTest : public ::testing::Test {
protected:
    mt::App app;
    mt::TempHome home;
};

TEST_F(BadFileTest, RefusedOrEndedCleanly) {
    // Well-formed originals of each format.
    const mt::Audio tone = mt::tone(44100, 2, 1.0, 440, 0.5);
    QStringList originals;
    for (RecordFormat f : allRecordFormats()) {
        originals << home.path("good-" + rawValue(f) + "." + fileExtension(f));
        mt::writeAudio(originals.back(), f, tone);
    }
    const std::pair<const char*, QStringList> encoded[] = {
        {"good.flac", {"-c:a", "flac"}},
        {"good.mp3", {"-c:a", "libmp3lame"}},
        {"good.ogg", {"-c:a", "libopus"}},
    };
    for (const auto& [name, args] : encoded) {
        originals << home.path(name);
        ASSERT_TRUE(mt::ffmpegTone(originals.back(), 44100, 2, 1.0, args));
    }

    struct Case {
        QString name;
        QByteArray data; // written to name unless it is a special case below
        Expect expect;
    };
    std::vector<Case> cases;
    for (const QString& original : originals) {
        const QByteArray data = readAll(original);
        const QString base = QFileInfo(original).fileName().mid(5);
        ASSERT_GT(data.size(), 1000) << base.toStdString();
        cases.push_back({"half-" + base, data.left(data.size() / 2), Expect::refusedOrEnds});
        cases.push_back({"head-" + base, data.left(60), Expect::refusedOrEnds});
        cases.push_back(
            {"hdrflip-" + base, flipped(data, 3, 7).left(data.size()), Expect::refusedOrEnds});
        cases.push_back({"bodyflip-" + base, flipped(data, 200, 61), Expect::refusedOrEnds});
    }
    const QByteArray wav = readAll(originals[1]); // 16-bit, plain "fmt " chunk
    cases.push_back({"empty.wav", {}, Expect::cannotOpen});
    cases.push_back({"text.wav", "Ez nem hangfájl, csak szöveg.\n", Expect::refused});
    cases.push_back({"zero-channels.wav", wavField(wav, 2, 2, 0), Expect::refusedOrEnds});
    cases.push_back({"many-channels.wav", wavField(wav, 2, 2, 65535), Expect::refusedOrEnds});
    cases.push_back({"zero-rate.wav", wavField(wav, 4, 4, 0), Expect::refusedOrEnds});
    cases.push_back({"one-hertz.wav", wavField(wav, 4, 4, 1), Expect::refusedOrEnds});
    cases.push_back({"huge-rate.wav", wavField(wav, 4, 4, 0x7fffffff), Expect::refusedOrEnds});
    cases.push_back({"control.wav", wav, Expect::plays});

    for (const Case& c : cases) writeAll(home.path(c.name), c.data);
    cases.push_back({"missing.wav", {}, Expect::cannotOpen});
    QDir().mkpath(home.path("folder.wav"));
    cases.push_back({"folder.wav", {}, Expect::refused});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Outcome out = tryRead(home.path(c.name));
        if (out.threw) {
            EXPECT_NE(c.expect, Expect::plays);
            EXPECT_TRUE(out.message == kCannotOpen || out.message == kUnsupported)
                << out.message.toStdString();
            EXPECT_NE(out.status, 0) << "the library's status is kept";
            // The person reads the library's words, not its number.
            EXPECT_TRUE(out.description.startsWith(out.message + " ("))
                << out.description.toStdString();
            EXPECT_FALSE(out.description.contains(QString::number(out.status)))
                << out.description.toStdString();
            if (c.expect == Expect::cannotOpen) {
                EXPECT_EQ(out.message, kCannotOpen);
            }
        } else {
            EXPECT_TRUE(c.expect == Expect::refusedOrEnds || c.expect == Expect::plays);
            EXPECT_LE(out.frames, kRunaway) << "reading must come to an end";
        }
        if (c.expect == Expect::plays) {
            EXPECT_NEAR(static_cast<double>(out.frames), 48000, 2);
        }
    }
    const Outcome missing = tryRead(home.path("missing.wav"));
    EXPECT_EQ(missing.status, AVERROR(ENOENT));
    EXPECT_EQ(missing.description, kCannotOpen + " (nincs ilyen fájl vagy mappa)");
}

// Peak resident memory of this process so far, in bytes.
int64_t peakResident() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return int64_t{use.ru_maxrss} * 1024;
}

TEST_F(BadFileTest, LengthFieldsClaimingGigabytesTakeNoGigabytes) {
    // 103 bytes found by the fuzzer: a LIST chunk claiming 4 GB, inside it a
    // "data" tag claiming 1.8 GB. FFmpeg zeroed a block that size before
    // finding nothing there.
    const QByteArray file = QByteArray::fromBase64(
        "UklGRtYBAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgATElTVBoAAP9JTkZPSVNGVA4AAABMYXZmNTkuMjcu"
        "MTAwAGRhdGGQAQBuyFpWo9gqEjOujo8pj42JhH96dXFwcHJ1eg==");
    ASSERT_EQ(file.size(), 103);
    writeAll(home.path("list.wav"), file);
    const int64_t before = peakResident();
    const Outcome out = tryRead(home.path("list.wav"));
    EXPECT_LT(peakResident() - before, int64_t{512} << 20);
    EXPECT_LE(out.frames, kRunaway);
}

} // namespace
