// The values the mixer accepts, in one place: the controls offer exactly
// these, the remote control refuses anything else and the reading of a saved
// document brings every value back inside them.
#pragma once

#include "model/parameters.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>

using ValueRange = Param::Range;

namespace MixerLimits {

// The levels' ranges, from the parameter table.
inline constexpr ValueRange gainDb = Param::gainDb;
inline constexpr ValueRange pan = Param::pan;
inline constexpr ValueRange eqDb = Param::eqDb;
inline constexpr ValueRange dynamics = Param::dynamics;

// [any] Whether strip `strip` lowered by strip `key` would make a loop of
// keys (or key itself), given every strip's key now (keys[i], -1 for none).
bool duckLoop(const std::array<int, 7>& keys, int strip, int key);

// The rates and buffer sizes the header's menus offer, Hz and frames.
inline constexpr std::array<double, 4> sampleRates = {44100, 48000, 88200, 96000};
inline constexpr std::array<qint64, 6> bufferFrames = {64, 128, 256, 512, 1024, 2048};

// Channel numbers are 0-based; no device has this many.
inline constexpr int channelCount = 1024;
// Buses 0-4 can be recorded.
inline constexpr int recordSources = 5;

// Strip and scene names, in UTF-16 units after trimming.
inline constexpr int nameLength = 64;
// The application identifier of an "app:" loopback source.
inline constexpr int loopAppLength = 255;

// [any]
constexpr bool offeredRate(double hertz) {
    return std::find(sampleRates.begin(), sampleRates.end(), hertz) != sampleRates.end();
}
constexpr bool offeredBufferFrames(qint64 frames) {
    return std::find(bufferFrames.begin(), bufferFrames.end(), frames) != bufferFrames.end();
}

// Why a name a person gave cannot be kept as it is.
enum class NameFault { none, empty, tooLong, control };
// [any] Checks the trimmed name; an empty one is a fault only when the caller
// says so (scenes need a name, a strip may have none).
NameFault nameFault(const QString& trimmed, int limit = nameLength);
// [any] A name fit to keep: control characters dropped, cut to the limit
// without splitting a character. Spaces stay as the person typed them.
QString cleanedName(const QString& name, int limit = nameLength);
// [any] "off", "system" or "app:" with a non-empty identifier within the
// limit and without control characters.
bool validLoopSourceText(const QString& text);
// A hardware strip's noise suppression: "off", "mild" or "strong".
bool validDenoiseText(const QString& text);

} // namespace MixerLimits
