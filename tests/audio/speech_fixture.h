// Speech in noise for judging noise suppression: phrases said by espeak-ng,
// brought to 48 kHz, with white noise a given number of dB below the voice.
// The clean speech tells where the voice is and where only noise is, so a
// suppressor's output can be judged stretch by stretch.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

namespace speech {

constexpr int kRate = 48000;
constexpr size_t kBlock = kRate / 100; // 10 ms, the unit every stretch is made of

struct Stretch {
    size_t from = 0, to = 0; // samples, `to` excluded
};

struct Fixture {
    std::vector<float> mixed; // voice and noise, mono
    // Blocks where the voice is, and blocks of noise alone away from the
    // voice, leaving out the first `learnSeconds` a suppressor needs to
    // learn the noise.
    std::vector<Stretch> speech, pauses;
    double snrDb = 0; // as made: the voice over the noise in the speech blocks
};

struct Recipe {
    QStringList phrases;       // said one after another
    QString voice = "hu";      // espeak-ng's voice
    double snrDb = 10;         // the voice's level over the noise's
    double voiceDbfs = -20;    // the voice's RMS over its blocks
    double leadSeconds = 2.0;  // noise before the first phrase
    double gapSeconds = 1.5;   // noise between phrases
    double tailSeconds = 1.0;  // noise after the last
    double learnSeconds = 1.0; // left out of the pauses at the start
    unsigned seed = 20261217;  // the noise's
};

// Two short phrases with the defaults: the fixture the tests judge by.
Recipe shortRecipe();

// The fixture, or nothing with `error` saying why (espeak-ng missing or
// failing, or output it could not read).
std::optional<Fixture> make(const Recipe& recipe, QString* error);

// RMS in dBFS of `x` over the stretches, each moved `shift` samples later;
// stretches reaching past the end or holding a NaN (a sample never
// recorded) are left out, and `measured` tells how many were not. -240 for
// nothing measured.
double levelDb(const std::vector<float>& x, const std::vector<Stretch>& stretches, size_t shift = 0,
               size_t* measured = nullptr);

// A 48 kHz stereo float WAV of `mono` on both sides, written beside `path`
// and renamed into place; false if it could not be written.
bool writeStereoWav(const QString& path, const std::vector<float>& mono);

} // namespace speech
