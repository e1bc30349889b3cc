/*
 * Builds rounded shapes, strokes outlines and focus rings inside an edge, and renders blurred
 * shadows. Shadow::paint draws the shape into an off-screen image, has blurAlphaInto blur and tint
 * it, and keeps the result as a pixmap for later calls. The blur works on a plane of float alpha
 * values, first along x and then along y.
 */
#include "ui/painting.h"

#include "ui/theme.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <vector>

namespace Paint {

QPainterPath roundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath capsule(const QRectF& r) {
    const qreal radius = std::min(r.width(), r.height()) / 2;
    return roundedRect(r, radius);
}

void strokeInside(QPainter& p, const QRectF& r, qreal radius, qreal width, const QColor& colour) {
    // A pen straddles its path, so the path moves in by half the width and the stroke's outer edge
    // lands on r. The radius shrinks with it: width 2 and radius 6 give an inset of 1 and a radius
    // of 5.
    const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const qreal innerRadius = radius < 0 ? std::min(inner.width(), inner.height()) / 2
                                         : std::max<qreal>(0, radius - width / 2);
    p.save();
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, innerRadius, innerRadius);
    p.restore();
}

void focusRing(QPainter& p, const QRectF& r, qreal radius, const QColor& face) {
    const QColor colour = Theme::focusRing(face);
    if (colour != Theme::bg()) {
        strokeInside(p, r, radius, kFocusWidth, colour);
        return;
    }
    // A dark ring at the edge of a lit face would read as the panel behind
    // it: it goes inside, with the face showing on both sides.
    const QRectF inner = r.adjusted(kFocusWidth, kFocusWidth, -kFocusWidth, -kFocusWidth);
    // A negative radius is passed on unchanged because it still has to mean a capsule. Otherwise
    // it shrinks with the rectangle: 6 becomes 4, and the ring covers the band from 2 to 4 inside
    // the edge of r.
    strokeInside(p, inner, radius < 0 ? radius : std::max<qreal>(0, radius - kFocusWidth),
                 kFocusWidth, colour);
}

namespace {

// Reaches three sigmas to each side, at least one pixel: sigma 1 gives 7 weights. Sigma must be
// above zero, as it is a divisor; blurAlphaInto sees to that.
std::vector<float> gaussianKernel(qreal sigma) {
    const int half = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> k(size_t(2 * half + 1));
    float sum = 0;
    for (int i = -half; i <= half; ++i) {
        const float v = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        k[size_t(i + half)] = v;
        sum += v;
    }
    // With weights that sum to 1, a fully covered area keeps its alpha although the tails are cut
    // off.
    for (float& v : k) v /= sum;
    return k;
}

// One separable pass over the alpha plane, along x (`horizontal`) or y.
void blurPass(std::vector<float>& alpha, int w, int h, const std::vector<float>& k,
              bool horizontal) {
    const int half = int(k.size() / 2);
    std::vector<float> out(alpha.size(), 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int i = -half; i <= half; ++i) {
                const int sx = horizontal ? x + i : x;
                const int sy = horizontal ? y : y + i;
                // Pixels beyond the border count as transparent, so the image needs an empty
                // margin as wide as the kernel's reach, or the blur is cut off at the edge.
                if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                acc += alpha[size_t(sy * w + sx)] * k[size_t(i + half)];
            }
            out[size_t(y * w + x)] = acc;
        }
    }
    alpha.swap(out);
}

} // namespace

// Rows are read as QRgb, so the image must have 32 bits per pixel. Only its alpha matters; its own
// colours are overwritten.
void blurAlphaInto(QImage& image, qreal sigma, const QColor& colour) {
    const int w = image.width(), h = image.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y * w + x)] = float(qAlpha(line[x])) / 255.0f;
    }
    if (sigma > 0.01) {
        // A Gaussian splits into two one-dimensional passes: with 7 weights, 14 products per pixel
        // instead of 49.
        const auto k = gaussianKernel(sigma);
        blurPass(alpha, w, h, k, true);
        blurPass(alpha, w, h, k, false);
    }
    const float r = colour.redF(), g = colour.greenF(), b = colour.blueF(), a = colour.alphaF();
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float cover = alpha[size_t(y * w + x)] * a;
            // Premultiplied format: the colour channels are scaled by the coverage too. Without
            // blur, alpha 128 under opaque white gives 128 in all four channels.
            line[x] = qRgba(int(std::lround(r * cover * 255)), int(std::lround(g * cover * 255)),
                            int(std::lround(b * cover * 255)), int(std::lround(cover * 255)));
        }
    }
}

void Shadow::paint(QPainter& p, const QPainterPath& shape, const QColor& colour, qreal blurRadius,
                   QPointF offset) {
    const QRectF bounds = shape.boundingRect();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Only the size of the shape is compared, not its outline, so one Shadow object must not serve
    // different shapes of equal size. A mere change of position reuses the pixmap.
    if (m_pixmap.isNull() || bounds.size() != m_shapeSize || colour != m_colour ||
        blurRadius != m_blur || dpr != m_dpr) {
        // Sigma is half the blur radius, so 1.5 radii equal the kernel's three sigmas; one more
        // pixel allows for rounding. A blur radius of 2 gives a margin of 4.
        const qreal margin = std::ceil(blurRadius * 1.5) + 1;
        const QSizeF logical = bounds.size() + QSizeF(2 * margin, 2 * margin);
        QImage image((logical * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the blur touches the image's pixels
            // directly.
            QPainter ip(&image);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.scale(dpr, dpr);
            // Moves the shape's top-left corner to (margin, margin), wherever the shape lies in
            // the caller's coordinates.
            ip.translate(margin - bounds.left(), margin - bounds.top());
            ip.fillPath(shape, Qt::black);
        }
        blurAlphaInto(image, blurRadius / 2 * dpr, colour);
        m_pixmap = QPixmap::fromImage(image);
        m_pixmap.setDevicePixelRatio(dpr);
        m_shapeSize = bounds.size();
        m_colour = colour;
        m_blur = blurRadius;
        m_dpr = dpr;
        m_origin = QPointF(margin, margin);
    }
    p.drawPixmap(bounds.topLeft() - m_origin + offset, m_pixmap);
}

} // namespace Paint
