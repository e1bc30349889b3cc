#include "model/mixer_limits.h"

namespace MixerLimits {

namespace {

bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}

bool hasControl(const QString& text) {
    return std::any_of(text.begin(), text.end(), isControl);
}

} // namespace

NameFault nameFault(const QString& trimmed, int limit) {
    if (trimmed.isEmpty()) return NameFault::empty;
    if (trimmed.size() > limit) return NameFault::tooLong;
    if (hasControl(trimmed)) return NameFault::control;
    return NameFault::none;
}

QString cleanedName(const QString& name, int limit) {
    QString kept;
    kept.reserve(std::min<qsizetype>(name.size(), limit * 2));
    for (QChar c : name)
        if (!isControl(c)) kept.append(c);
    if (kept.size() <= limit) return kept;
    // A surrogate pair cut in half would leave an unreadable character.
    qsizetype end = limit;
    // With a limit of 64, a high surrogate at index 63 has its other half at 64, so 63 units are
    // kept. The limit must be at least 1.
    if (kept.at(end - 1).isHighSurrogate()) --end;
    return kept.left(end);
}

bool validDenoiseText(const QString& text) {
    const Param::Row& row = Param::row(Param::Id::denoise);
    return std::any_of(row.choices.begin(), row.choices.end(),
                       [&](const char* word) { return text == QLatin1String(word); });
}

bool validLoopSourceText(const QString& text) {
    if (text == QLatin1String("off") || text == QLatin1String("system")) return true;
    if (!text.startsWith(QLatin1String("app:"))) return false;
    // 4 is the length of "app:", so the bare prefix gives 0 and is refused.
    const qsizetype id = text.size() - 4;
    return id > 0 && id <= loopAppLength && !hasControl(text);
}

bool duckLoop(const std::array<int, 7>& keys, int strip, int key) {
    // Each strip has one key at most, so following them from key either
    // ends or comes back to strip within as many steps as there are strips.
    for (size_t steps = 0; key >= 0 && key < int(keys.size()) && steps <= keys.size(); ++steps) {
        if (key == strip) return true;
        key = keys[size_t(key)];
    }
    return false;
}

} // namespace MixerLimits
