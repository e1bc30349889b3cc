/*
 * One switch holds the texts of each format; the public functions read their field from it, and
 * parsing searches the same entries, so both directions agree.
 */
#include "media/record_format.h"

namespace {

struct FormatText {
    const char* raw;
    const char* display;
    const char* extension;
};

FormatText textOf(RecordFormat format) {
    switch (format) {
    case RecordFormat::wav24:
        return {"wav24", "WAV 24 bit", "wav"};
    case RecordFormat::wav16:
        return {"wav16", "WAV 16 bit", "wav"};
    case RecordFormat::aiff24:
        return {"aiff24", "AIFF 24 bit", "aiff"};
    case RecordFormat::m4a:
        return {"m4a", "M4A (AAC)", "m4a"};
    }
    // Reached only by a value outside the enumerators; callers then get empty strings.
    return {"", "", ""};
}

} // namespace

QString rawValue(RecordFormat format) {
    return QString::fromLatin1(textOf(format).raw);
}

std::optional<RecordFormat> recordFormatFromRaw(const QString& raw) {
    // The match is exact and case-sensitive: "WAV24" gives none. A format absent from
    // allRecordFormats() would never be found.
    for (RecordFormat f : allRecordFormats())
        if (raw == QLatin1String(textOf(f).raw)) return f;
    return std::nullopt;
}

QString displayName(RecordFormat format) {
    return QString::fromLatin1(textOf(format).display);
}

QString fileExtension(RecordFormat format) {
    return QString::fromLatin1(textOf(format).extension);
}
