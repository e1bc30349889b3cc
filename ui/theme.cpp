/*
 * Supplies the palette as shared constant colours and the few rules that derive others from them.
 * Palette functions return references to statics, while rgb, white, black, faded and focusRing
 * return new values. The focus ring is chosen by measured contrast, so changing text or bg can
 * also change which of the two a given face gets.
 */
#include "ui/theme.h"

#include <cmath>

namespace Theme {

QColor rgb(double r, double g, double b, double opacity) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(opacity));
}

QColor white(double opacity) {
    return rgb(1, 1, 1, opacity);
}
QColor black(double opacity) {
    return rgb(0, 0, 0, opacity);
}

// Multiplies rather than replaces the opacity: a colour at 0.07 faded by 0.5 ends at 0.035.
QColor faded(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

// Function-local statics: built once, on first use, shared afterwards.
#define KR_THEME_COLOUR(name, ...)                                                                 \
    const QColor& name() {                                                                         \
        static const QColor colour = __VA_ARGS__;                                                  \
        return colour;                                                                             \
    }

// The entries are opaque except border, whose translucent white lightens whatever lies beneath it.
KR_THEME_COLOUR(bg, rgb(0.075, 0.082, 0.098))
KR_THEME_COLOUR(panel, rgb(0.118, 0.129, 0.153))
KR_THEME_COLOUR(panelHi, rgb(0.15, 0.163, 0.192))
KR_THEME_COLOUR(well, rgb(0.06, 0.066, 0.08))
KR_THEME_COLOUR(border, white(0.07))
KR_THEME_COLOUR(text, rgb(0.91, 0.92, 0.94))
// Secondary and informational text stay readable on the panels: at least
// 4.5:1 against `panel`.
KR_THEME_COLOUR(dim, rgb(0.64, 0.67, 0.73))
KR_THEME_COLOUR(faint, rgb(0.53, 0.56, 0.62))
KR_THEME_COLOUR(hardware, rgb(0.98, 0.66, 0.22))
KR_THEME_COLOUR(virtualInput, rgb(0.25, 0.8, 0.86))
KR_THEME_COLOUR(player, rgb(0.7, 0.6, 1.0))
KR_THEME_COLOUR(loop, rgb(1.0, 0.47, 0.72))
KR_THEME_COLOUR(busA, rgb(0.42, 0.86, 0.5))
KR_THEME_COLOUR(busB, rgb(0.33, 0.62, 1.0))
KR_THEME_COLOUR(mute, rgb(1.0, 0.36, 0.36))
KR_THEME_COLOUR(solo, rgb(1.0, 0.84, 0.25))
KR_THEME_COLOUR(mono, rgb(0.56, 0.7, 1.0))
KR_THEME_COLOUR(rec, rgb(1.0, 0.27, 0.3))
KR_THEME_COLOUR(warning, rgb(1.0, 0.45, 0.38))

#undef KR_THEME_COLOUR

namespace {

// Relative luminance of an sRGB colour, as the usual contrast rule takes it.
double luminance(const QColor& c) {
    // Undoes the sRGB curve, as luminance adds up only in linear light: 0.5 becomes about 0.214.
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Runs from 1 for equal luminance to 21 for black on white, in either argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor focusRing(const QColor& face) {
    // On solo's yellow, text reaches about 1.2 and bg about 13, so the ring is dark; a tie goes to
    // text.
    return contrast(text(), face) >= contrast(bg(), face) ? text() : bg();
}

const QColor& busColor(int index) {
    return index <= 2 ? busA() : busB();
}

} // namespace Theme
