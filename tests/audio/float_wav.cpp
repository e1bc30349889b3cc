/*
 * Builds the whole WAV in memory, with header numbers turned little-endian by two small lambdas,
 * then writes it in one call so that a single size comparison catches a short write.
 */
#include "tests/audio/float_wav.h"

#include <QSaveFile>
#include <QtEndian>

namespace testsound {

bool writeFloatWav(const QString& path, const std::vector<float>& interleaved, int channels,
                   int rate) {
    const auto bytes = uint32_t(interleaved.size() * sizeof(float));
    const auto frames = uint32_t(interleaved.size() / size_t(channels));
    QByteArray wav;
    const auto u32 = [&](uint32_t v) {
        const uint32_t le = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto u16 = [&](uint16_t v) {
        const uint16_t le = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&le), 2);
    };
    wav.append("RIFF");
    // Counts what follows this field: WAVE, then the fmt, fact and data chunks with their 8-byte
    // headers. 3840 bytes of samples give 48 + 3840 = 3888.
    u32(4 + (8 + 16) + (8 + 4) + (8 + bytes));
    wav.append("WAVEfmt ");
    u32(16);
    u16(3); // IEEE float
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 4));
    u16(uint16_t(channels * 4));
    u16(32);
    wav.append("fact"); // required beside a non-PCM format
    u32(4);
    u32(frames);
    wav.append("data");
    u32(bytes);
    wav.append(reinterpret_cast<const char*>(interleaved.data()), qsizetype(bytes));
    QSaveFile out(path);
    // A short write skips commit(), and QSaveFile then discards its temporary file.
    return out.open(QIODevice::WriteOnly) && out.write(wav) == wav.size() && out.commit();
}

} // namespace testsound
