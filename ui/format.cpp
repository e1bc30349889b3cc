#include "ui/format.h"

#include <cmath>
#include <cstdint>

namespace {

// Whole seconds, 0 for negative or non-finite input; capped far beyond any
// real duration so the conversion cannot overflow.
int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return int64_t(std::min(seconds, 1e15));
}

} // namespace

QString formatTime(double seconds) {
    const int64_t s = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
}

QString formatShortTime(double seconds) {
    const int64_t s = wholeSeconds(seconds);
    return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60),
                             static_cast<long long>(s % 60));
}

QString formatDb(float db) {
    if (std::isnan(db) || db <= -59.9f) return QString(kMinusSign) + kInfinity;
    if (std::isinf(db)) return QStringLiteral("+") + kInfinity;
    // std::round rounds halves away from zero, in the float arithmetic the
    // value arrives in.
    const float r = std::round(db * 10.0f) / 10.0f;
    QString sign;
    if (r > 0) sign = QStringLiteral("+");
    if (r < 0) sign = kMinusSign;
    return sign + QString::asprintf("%.1f", double(std::fabs(r)));
}

QString spoken(const QString& formatted) {
    QString out = formatted;
    out.replace(kMinusSign, QLatin1Char('-'));
    for (qsizetype i = 1; i + 1 < out.size(); ++i)
        if (out[i] == QLatin1Char('.') && out[i - 1].isDigit() && out[i + 1].isDigit())
            out[i] = QLatin1Char(',');
    return out;
}

QString spokenDb(float db) {
    return spoken(formatDb(db)) + QStringLiteral(" dB");
}
