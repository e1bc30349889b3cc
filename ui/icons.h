// The program's own vector icons, drawn from paths so they look the same on
// every desktop, with or without an icon theme. Names follow the symbol
// names the views use ("mic", "speaker.wave.2", "play.fill", …).
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace Icons {

// [main] Every name that paint() knows.
QStringList names();
// [main] True when `name` is one of names().
bool has(const QString& name);
// [main] Draws icon `name` into `box` (kept square, centred) in `colour`;
// `weight` scales the line width (1 regular, about 1.3 bold). An unknown
// name draws nothing.
void paint(QPainter& p, const QString& name, const QRectF& box, const QColor& colour,
           qreal weight = 1.0);
// [main] The icon as a QIcon of `size` pixels, for menus and push buttons.
QIcon icon(const QString& name, const QColor& colour, int size = 16);

} // namespace Icons
