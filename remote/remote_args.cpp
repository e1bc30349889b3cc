/*
 * Turns the texts and variants of a bus call into strips, buses, numbers, switches and channel
 * pairs. The readers that take a variant hand back a checked value or leave through invalid(),
 * which throws Error, so a caller can read its argument first and touch the model afterwards.
 * indexIn and channelIndex return nothing instead of throwing, so that their caller can try a name
 * next or word the refusal itself. Texts are parsed here, while typed variants go through Qt's
 * conversions after their type is checked.
 */
#include "remote/remote_args.h"

#include "model/bus_model.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "remote/remote_names.h"

#include <cmath>

namespace Remote {

void invalid(const QString& text) {
    throw Error(kInvalidArgument, text);
}

namespace {

// Empty text, letters and numbers too large for int all clear ok, so they give nothing, just like
// an index outside 0 to count - 1.
std::optional<int> indexIn(const QString& key, int count) {
    bool ok = false;
    const int index = key.trimmed().toInt(&ok);
    if (ok && index >= 0 && index < count) return index;
    return std::nullopt;
}

QString normalizedNumber(QString text) {
    text = text.trimmed();
    text.replace(QChar(0x2212), QLatin1Char('-')); // the minus sign the window shows
    if (text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
    return text;
}

} // namespace

StripModel& findStrip(const MixerModel& model, const QString& key) {
    const auto& strips = model.strips();
    // The index is tried before the names: "2" means the strip at index 2 even if another strip is
    // named "2".
    if (auto index = indexIn(key, int(strips.size()))) return *strips[*index];
    // With two strips of the same name the first in model order is found.
    for (StripModel* strip : strips)
        if (strip->name().compare(key.trimmed(), Qt::CaseInsensitive) == 0) return *strip;
    invalid(QStringLiteral("Nincs ilyen sáv: ") + key);
}

int findBus(const MixerModel& model, const QString& key) {
    const int count = int(model.buses().size());
    if (auto index = indexIn(key, count)) return *index;
    for (int i = 0; i < count; ++i)
        if (BusModel::label(i).compare(key.trimmed(), Qt::CaseInsensitive) == 0) return i;
    invalid(QStringLiteral("Nincs ilyen busz: ") + key);
}

double number(const QVariant& value, const QString& parameter, double low, double high) {
    double result = 0;
    bool ok = false;
    if (value.typeId() == QMetaType::QString) {
        result = normalizedNumber(value.toString()).toDouble(&ok);
    } else if (value.typeId() != QMetaType::Bool && value.canConvert<double>()) {
        // A boolean converts to double as well, so it is excluded above; otherwise true would pass
        // as 1.
        result = value.toDouble(&ok);
    }
    if (!ok || !std::isfinite(result))
        invalid(QStringLiteral("Érvénytelen szám a(z) ") + parameter +
                QStringLiteral(" értékeként: ") + value.toString());
    if (result < low || result > high)
        invalid(QStringLiteral("A(z) ") + parameter + QStringLiteral(" értéke ") +
                QString::number(low) + QStringLiteral(" és ") + QString::number(high) +
                QStringLiteral(" között lehet (kapott: ") + QString::number(result) +
                QStringLiteral(")."));
    return result;
}

// A double is refused even when it is whole, since converting it would quietly change 2.5 to a
// whole number. Text must be plain digits with an optional sign, so "2.0" is refused too.
qlonglong integer(const QVariant& value, const QString& parameter) {
    bool ok = false;
    qlonglong result = 0;
    if (value.typeId() == QMetaType::QString)
        result = normalizedNumber(value.toString()).toLongLong(&ok);
    else if (value.typeId() != QMetaType::Bool && value.typeId() != QMetaType::Double &&
             value.canConvert<qlonglong>())
        result = value.toLongLong(&ok);
    if (!ok)
        invalid(QStringLiteral("Érvénytelen egész szám a(z) ") + parameter +
                QStringLiteral(" értékeként: ") + value.toString());
    return result;
}

bool boolean(const QVariant& value, const QString& parameter) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Other types are compared by their text, so the integer 1 reads like "1"; the integer 2 is in
    // neither list and is refused.
    const QString word = value.toString().trimmed().toLower();
    static const QStringList yes = {QStringLiteral("on"), QStringLiteral("true"),
                                    QStringLiteral("1"), QStringLiteral("be"),
                                    QStringLiteral("igen")};
    static const QStringList no = {QStringLiteral("off"), QStringLiteral("false"),
                                   QStringLiteral("0"), QStringLiteral("ki"),
                                   QStringLiteral("nem")};
    if (yes.contains(word)) return true;
    if (no.contains(word)) return false;
    invalid(QStringLiteral("A(z) ") + parameter +
            QStringLiteral(" értéke be (on) vagy ki (off) lehet, nem: ") + value.toString());
}

QString text(const QVariant& value, const QString& parameter) {
    // toString() would turn a number into text without complaint, hence the check on the type
    // itself.
    if (value.typeId() != QMetaType::QString)
        invalid(QStringLiteral("A(z) ") + parameter + QStringLiteral(" értéke szöveg legyen."));
    return value.toString();
}

std::optional<int> channelIndex(const QString& written) {
    bool ok = false;
    // Wider than int, so that no number typed can wrap into range.
    const qlonglong number = written.trimmed().toLongLong(&ok);
    if (!ok || number < 1 || number > MixerLimits::channelCount) return std::nullopt;
    return int(number - 1);
}

Channels channels(const QVariant& value, const QString& parameter) {
    const QString written = text(value, parameter).trimmed();
    // "1+2" gives left 0 and right 1; "3" gives left 2 and no right. "1+" splits into "1" and an
    // empty part, which channelIndex rejects, and "1+2+3" has three parts, so left stays unset.
    // Whether a device has these channels is not known here; setStripChannels checks that.
    const QStringList parts = written.split(QLatin1Char('+'));
    Channels result;
    std::optional<int> left, right;
    if (parts.size() <= 2) left = channelIndex(parts[0]);
    if (parts.size() == 2) right = channelIndex(parts[1]);
    const bool ok = left && (parts.size() == 1 || right);
    if (ok) {
        result.left = *left;
        result.right = right;
    }
    if (!ok)
        invalid(QStringLiteral("A csatorna megadása \"1+2\" (sztereó) vagy \"3\" (mono) "
                               "formában lehet, nem: ") +
                written);
    return result;
}

} // namespace Remote
