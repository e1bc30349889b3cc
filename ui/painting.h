// Drawing helpers shared by the controls: shapes drawn "inside the edge",
// capsules, and blurred drop shadows cached as pixmaps.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace Paint {

// [main] Rounded rectangle of radius `radius` (the desktop has no
// continuous-curvature corners; circular ones stand in).
QPainterPath roundedRect(const QRectF& r, qreal radius);
// [main] A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& r);
// [main] Strokes `width` of `colour` inside the edge of the rounded
// rectangle `r` (a capsule when `radius` < 0).
void strokeInside(QPainter& p, const QRectF& r, qreal radius, qreal width, const QColor& colour);

// [main] The keyboard focus ring: `kFocusWidth` inside the edge of `r` (a
// circle or capsule when `radius` < 0), in the theme's colour that stands out
// on `face`, the colour under the ring; a dark ring on a lit face sits one
// ring further in.
inline constexpr qreal kFocusWidth = 2;
void focusRing(QPainter& p, const QRectF& r, qreal radius, const QColor& face);

// A soft shadow of a fixed shape, rendered once and drawn as often as needed.
// Blur radius follows the usual convention: Gaussian sigma = radius / 2.
class Shadow {
public:
    // [main] Draws the shadow of `shape` (in the painter's coordinates)
    // offset by `offset`; re-renders only when shape size, colour, blur or
    // device pixel ratio change since the last call.
    void paint(QPainter& p, const QPainterPath& shape, const QColor& colour, qreal blurRadius,
               QPointF offset = {});

private:
    QPixmap m_pixmap;
    QSizeF m_shapeSize;
    QColor m_colour;
    qreal m_blur = -1;
    qreal m_dpr = 0;
    QPointF m_origin; // shape's top-left inside the pixmap, logical pixels
};

// [any] Blurs the alpha of a premultiplied ARGB image in place with a
// Gaussian of `sigma` pixels, then tints every pixel with `colour`.
void blurAlphaInto(QImage& image, qreal sigma, const QColor& colour);

} // namespace Paint
