// The fonts every view draws with. The desktop's own font comes first; the
// DejaVu faces (regular, bold, monospaced) stand behind it so that text
// renders on a machine with no desktop font configured at all.
#pragma once

#include <QFont>

namespace Fonts {

enum class Design {
    standard,
    monospaced, // digits that keep their place while values change
    rounded,    // chip titles; the desktop has no rounded face, so standard
};

// [main] A font `pixels` device-independent pixels high (one point is one
// pixel here), with `tracking` extra pixels between letters.
QFont font(int pixels, QFont::Weight weight, Design design = Design::standard, double tracking = 0);

// [main] `f`, narrowed until `text` fits `width` pixels where it does not:
// first without extra letter spacing, then condensed down to 80 %. Our
// fallback face runs wider than the faces the sizes were chosen for.
QFont fitted(QFont f, const QString& text, qreal width);

// [main] Whether `text` fits `width` in `f` once fitted.
bool fitsFitted(const QFont& f, const QString& text, qreal width);

// [main] A name on one line of `width`: `f` fitted, and where even that is
// too narrow, cut in the middle, since device names differ at their ends
// ("Built-in Audio Analog Stereo", "… Digital Stereo (HDMI)").
struct NameLine {
    QFont font;
    QString text;
};
NameLine nameLine(const QFont& f, const QString& name, qreal width);

} // namespace Fonts
