/*
 * Builds the views' fonts and makes names fit a given width. font() puts the desktop's family
 * ahead of a packaged one; fitted() narrows a font for one text, and fitsFitted() and nameLine()
 * build on it, to test the result or to cut what is still too wide.
 */
#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>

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
    // Looked up on the first call and then kept. The font database needs the application object,
    // so that call must come after its construction.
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
    // Design::rounded takes the standard families.
    f.setFamilies(design == Design::monospaced ? monospacedFamilies() : standardFamilies());
    f.setPixelSize(pixels);
    f.setWeight(weight);
    if (design == Design::monospaced) f.setStyleHint(QFont::Monospace);
    if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

QFont fitted(QFont f, const QString& text, qreal width) {
    auto fits = [&text, width](const QFont& font) {
        return QFontMetricsF(font).horizontalAdvance(text) <= width;
    };
    if (fits(f)) return f;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Hinted advances do not scale exactly with the stretch: step down.
    for (int stretch = 100; !fits(f) && stretch > 80; stretch -= 4) f.setStretch(stretch - 4);
    return f;
}

bool fitsFitted(const QFont& f, const QString& text, qreal width) {
    // Measured again because fitted() also returns a font that is still too wide at 80 %.
    return QFontMetricsF(fitted(f, text, width)).horizontalAdvance(text) <= width;
}

NameLine nameLine(const QFont& f, const QString& name, qreal width) {
    NameLine line{fitted(f, name, width), name};
    line.text = QFontMetrics(line.font).elidedText(name, Qt::ElideMiddle, int(width));
    return line;
}

} // namespace Fonts
