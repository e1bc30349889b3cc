/*
 * Builds a repeatable speech-in-noise signal: espeak-ng is run once per phrase, and its WAV is
 * parsed, brought to kRate and joined with silence between. Blocks are sorted into voice and
 * pauses by the level of this clean signal, which has to happen before noise is mixed in. Only
 * then is the voice scaled and seeded noise added, with levelDb measuring each over the speech
 * blocks. A phrase that fails ends the whole build.
 */
#include "tests/audio/speech_fixture.h"

#include "tests/audio/float_wav.h"
#include "tests/child_environment.h"

#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace speech {

namespace {

constexpr double kVoiceFloorDb = 25; // a block this far below the loudest is no voice
// Absolute, unlike the limit above, and applied before the voice is scaled. A block between the
// two limits, say at -50 dB when the loudest is at -15, counts as neither voice nor pause.
constexpr double kSilentDbfs = -60;  // below this the clean speech is silent
constexpr size_t kMargin = 10;       // blocks kept between a pause and the voice

// One phrase from espeak-ng as mono samples at its own rate.
std::optional<std::vector<float>> say(const QString& voice, const QString& text, int* rate,
                                      QString* error) {
    QProcess p;
    p.setProcessEnvironment(childEnvironment()); // the text is UTF-8
    p.start(QStringLiteral("espeak-ng"), {"-v", voice, "-s", "150", "--stdout", text});
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("espeak-ng did not start: ") + p.errorString();
        return std::nullopt;
    }
    // A ceiling only: a phrase takes well under a second.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("espeak-ng failed: ") + QString::fromUtf8(p.readAllStandardError());
        p.kill();
        return std::nullopt;
    }
    const QByteArray wav = p.readAllStandardOutput();
    // RIFF chunks; the sizes of a WAV written to a pipe are placeholders.
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("espeak-ng wrote no WAV");
        return std::nullopt;
    }
    int channels = 0, bits = 0;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const char* body = wav.constData() + at + 8;
        if (id == "fmt " && at + 8 + 16 <= wav.size()) {
            channels = qFromLittleEndian<quint16>(body + 2);
            *rate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            // The format has to come before the samples: until it is read, channels and bits are
            // 0, so samples without one are refused here.
            if (channels != 1 || bits != 16 || *rate <= 0) {
                *error = QStringLiteral("espeak-ng wrote a WAV other than 16-bit mono");
                return std::nullopt;
            }
            // A placeholder size may claim more than arrived, so it is cut to the bytes present;
            // halving then drops an odd last byte.
            const qsizetype bytes = std::min<qsizetype>(size, wav.size() - at - 8);
            std::vector<float> x(size_t(bytes / 2));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = float(qFromLittleEndian<qint16>(body + 2 * i)) / 32768.0f;
            return x;
        }
        // Chunk bodies are padded to even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    *error = QStringLiteral("espeak-ng's WAV has no samples");
    return std::nullopt;
}

// Linear interpolation: speech lies far below both rates' Nyquist limits.
std::vector<float> toRate(const std::vector<float>& x, int from) {
    if (from == kRate || x.empty()) return x;
    const size_t n = size_t(double(x.size()) * kRate / from);
    std::vector<float> y(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) * from / kRate;
        const auto k = size_t(t);
        const double f = t - double(k);
        // Both neighbours stop at the last sample. With 22050 samples at 22050 Hz the last output,
        // i = 47999, falls at t = 22049.54, whose right neighbour would be past the end.
        const float a = x[std::min(k, x.size() - 1)], b = x[std::min(k + 1, x.size() - 1)];
        y[i] = float(a + (b - a) * f);
    }
    return y;
}

// The caller keeps `block` below x.size() / kBlock. The 1e-24 makes digital silence read -240 dB
// instead of minus infinity.
double blockDb(const std::vector<float>& x, size_t block) {
    double sum = 0;
    for (size_t i = block * kBlock; i < (block + 1) * kBlock; ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / kBlock + 1e-24);
}

} // namespace

Recipe shortRecipe() {
    Recipe recipe;
    recipe.phrases = {QStringLiteral("A Korbelin zajszűrője meghagyja a beszédet."),
                      QStringLiteral("A ventilátor zúgását viszont elnyomja.")};
    return recipe;
}

std::optional<Fixture> make(const Recipe& recipe, QString* error) {
    const auto seconds = [](double s) { return size_t(std::lround(s * 100)) * kBlock; };
    std::vector<float> clean(seconds(recipe.leadSeconds), 0.0f);
    for (qsizetype k = 0; k < recipe.phrases.size(); ++k) {
        int rate = 0;
        const auto said = say(recipe.voice, recipe.phrases[k], &rate, error);
        if (!said) return std::nullopt;
        const std::vector<float> phrase = toRate(*said, rate);
        clean.insert(clean.end(), phrase.begin(), phrase.end());
        const bool last = k + 1 == recipe.phrases.size();
        clean.resize(clean.size() + seconds(last ? recipe.tailSeconds : recipe.gapSeconds), 0.0f);
    }
    clean.resize(clean.size() / kBlock * kBlock, 0.0f);

    const size_t blocks = clean.size() / kBlock;
    std::vector<double> db(blocks);
    for (size_t b = 0; b < blocks; ++b) db[b] = blockDb(clean, b);
    const double loudest = *std::max_element(db.begin(), db.end());
    Fixture f;
    for (size_t b = 0; b < blocks; ++b)
        if (db[b] > loudest - kVoiceFloorDb) f.speech.push_back({b * kBlock, (b + 1) * kBlock});
    if (f.speech.empty()) {
        *error = QStringLiteral("espeak-ng said nothing");
        return std::nullopt;
    }
    // A pause: a block whose neighbours within the margin are all silent.
    const size_t learned = seconds(recipe.learnSeconds) / kBlock;
    // Starting no earlier than kMargin keeps b - kMargin from wrapping below zero, and the upper
    // limit keeps b + kMargin inside db. With the defaults b starts at 100, and a voice starting
    // in block 200 makes 189 the last pause before it.
    for (size_t b = std::max(learned, kMargin); b + kMargin < blocks; ++b) {
        bool quiet = true;
        for (size_t n = b - kMargin; n <= b + kMargin && quiet; ++n) quiet = db[n] < kSilentDbfs;
        if (quiet) f.pauses.push_back({b * kBlock, (b + 1) * kBlock});
    }

    // The voice to its level, then noise the wanted distance below it.
    const double voice = levelDb(clean, f.speech);
    const float gain = float(std::pow(10.0, (recipe.voiceDbfs - voice) / 20));
    std::mt19937 random(recipe.seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    // The RMS of zero-mean Gaussian noise is its standard deviation, so -20 dBFS less 10 dB gives
    // sigma = 0.0316.
    const float sigma = float(std::pow(10.0, (recipe.voiceDbfs - recipe.snrDb) / 20));
    // Kept apart from the mix so its real level over the speech blocks can be measured for snrDb,
    // which differs a little from the wanted one.
    std::vector<float> noise(clean.size());
    for (float& n : noise) n = sigma * white(random);
    f.mixed.resize(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) f.mixed[i] = gain * clean[i] + noise[i];
    f.snrDb = recipe.voiceDbfs - levelDb(noise, f.speech);
    return f;
}

// Energy is pooled over the samples of the stretches kept, rather than averaging their decibels:
// two equally long stretches with RMS 0.1 and 0 give -23 dB.
double levelDb(const std::vector<float>& x, const std::vector<Stretch>& stretches, size_t shift,
               size_t* measured) {
    double sum = 0;
    size_t n = 0, count = 0;
    for (const Stretch& s : stretches) {
        if (s.to + shift > x.size()) continue;
        double part = 0;
        bool whole = true;
        // Each stretch is summed apart, so a non-finite sample discards it whole instead of
        // spoiling the total.
        for (size_t i = s.from + shift; i < s.to + shift && whole; ++i) {
            whole = std::isfinite(x[i]);
            part += double(x[i]) * x[i];
        }
        if (!whole) continue;
        sum += part;
        n += s.to - s.from;
        ++count;
    }
    if (measured) *measured = count;
    // Pure silence gives -240 as well, so only `measured` tells the two apart.
    return n ? 10 * std::log10(sum / double(n) + 1e-24) : -240;
}

bool writeStereoWav(const QString& path, const std::vector<float>& mono) {
    std::vector<float> both(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) both[2 * i] = both[2 * i + 1] = mono[i];
    return testsound::writeFloatWav(path, both, 2, kRate);
}

} // namespace speech
