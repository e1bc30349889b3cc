#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace Fonts {
namespace {

// The desktop's face first; the packaged DejaVu face wherever the first one
// is missing (Qt takes the first family of the list that exists).
QStringList familiesFor(QFontDatabase::SystemFont role, const QString& fallback) {
    QStringList families;
    const QString system = QFontDatabase::systemFont(role).family();
    if (!system.isEmpty() && QFontDatabase::hasFamily(system)) families << system;
    families << fallback;
    return families;
}

const QStringList& standardFamilies() {
    static const QStringList families =
        familiesFor(QFontDatabase::GeneralFont, QStringLiteral("DejaVu Sans"));
    return families;
}

const QStringList& monospacedFamilies() {
    static const QStringList families =
        familiesFor(QFontDatabase::FixedFont, QStringLiteral("DejaVu Sans Mono"));
    return families;
}

} // namespace

QFont font(int pixels, QFont::Weight weight, Design design, double tracking) {
    QFont f;
    f.setFamilies(design == Design::monospaced ? monospacedFamilies() : standardFamilies());
    f.setPixelSize(pixels);
    f.setWeight(weight);
    if (design == Design::monospaced) f.setStyleHint(QFont::Monospace);
    if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

QFont fitted(QFont f, const QString& text, qreal width) {
    auto advance = [&text](const QFont& font) {
        return QFontMetricsF(font).horizontalAdvance(text);
    };
    if (advance(f) <= width) return f;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal needed = advance(f);
    if (needed <= width || needed <= 0) return f;
    f.setStretch(std::max(80, int(std::floor(100 * width / needed))));
    return f;
}

} // namespace Fonts
