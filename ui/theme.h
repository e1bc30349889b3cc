// The mixer's one dark palette. Every control paints from here only.
#pragma once

#include <QColor>

namespace Theme {

// [main] Each colour is built on first use and shared afterwards.
const QColor& bg();
const QColor& panel();   // bottom of the panel gradient; header and deck
const QColor& panelHi(); // top of the panel gradient
const QColor& well();    // recessed areas: grooves, knob faces, meters, idle chips
const QColor& border();  // white at 7 %: panel outlines and separators
const QColor& text();
const QColor& dim();
const QColor& faint();
const QColor& hardware();
const QColor& virtualInput(); // `virtual` is a C++ keyword
const QColor& player();
const QColor& loop();
const QColor& busA();
const QColor& busB();
const QColor& mute();
const QColor& solo();
const QColor& mono();
const QColor& rec();
const QColor& warning(); // something the person should know is wrong

// [any] An sRGB colour from components 0…1 and an opacity 0…1.
QColor rgb(double r, double g, double b, double opacity = 1.0);
// [any] White or black at an opacity 0…1, for outlines, rings and shadows.
QColor white(double opacity);
QColor black(double opacity);
// [any] `c` with its opacity multiplied by `opacity`.
QColor faded(const QColor& c, double opacity);

// [any] The keyboard focus ring's colour on `face`: the light text colour,
// or the window's dark background where that stands out more (on a lit
// chip, the power button while running).
QColor focusRing(const QColor& face);

// [main] Accent of a bus by index: 0–2 busA, 3–4 busB.
const QColor& busColor(int index);

} // namespace Theme
