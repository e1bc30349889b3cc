// The sample rates and buffer sizes a person may choose, listed the way the
// refusals name them ("44100, 48000, 88200 vagy 96000"). Shared by the
// service and korbelinctl; header only, as korbelinctl links no model code.
#pragma once

#include "model/mixer_limits.h"

#include <QStringList>

namespace Remote {

template <typename Values> QString offeredList(const Values& values) {
    QStringList words;
    for (const auto value : values) words << QString::number(value);
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(" vagy ") + last;
}

inline QString offeredRates() {
    return offeredList(MixerLimits::sampleRates);
}

inline QString offeredBufferSizes() {
    return offeredList(MixerLimits::bufferFrames);
}

} // namespace Remote
