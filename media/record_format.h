// The four file formats a recording can be written in, in menu order.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class RecordFormat { wav24, wav16, aiff24, m4a };

// [any] Every format, in the order of the format menu.
constexpr std::array<RecordFormat, 4> allRecordFormats() {
    return {RecordFormat::wav24, RecordFormat::wav16, RecordFormat::aiff24, RecordFormat::m4a};
}

// [any] The stored identifier: "wav24", "wav16", "aiff24", "m4a".
QString rawValue(RecordFormat format);
// [any] The format stored under raw, or none for any other text.
std::optional<RecordFormat> recordFormatFromRaw(const QString& raw);
// [any] What the format menu shows, e.g. "WAV 24 bit".
QString displayName(RecordFormat format);
// [any] File name extension without the dot.
QString fileExtension(RecordFormat format);
