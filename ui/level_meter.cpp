/*
 * Turns a stereo level into two lit bars. setLevel() stores the level and asks for a repaint;
 * paintEvent() maps each amplitude to a fraction with position(), lays that length of the lit
 * layer over the unlit one and draws the rounded end itself. Layers and gradient are made on
 * demand: a resize drops the layers, and the next paint, or one at another pixel ratio, renders
 * them again.
 */
#include "ui/level_meter.h"

#include "ui/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter(bool vertical, QWidget* parent) : QWidget(parent), m_vertical(vertical) {}

double LevelMeter::position(float amplitude) {
    // Written as a negated comparison because any comparison with NaN is false.
    if (!(amplitude > 0.000001f)) return 0; // also NaN
    // Amplitude 1 is 0 dB and gives 60 / 66 = 0.909; 0.1 is -20 dB and gives 40 / 66 = 0.606.
    const double pos = (20.0 * std::log10(double(amplitude)) + 60.0) / 66.0;
    return std::clamp(pos, 0.0, 1.0);
}

void LevelMeter::setLevel(const StereoLevel& level) {
    if (level == m_level) return;
    m_level = level;
    update();
}

void LevelMeter::resizeEvent(QResizeEvent*) {
    // Null marks the layers as out of date; paintEvent() tests only m_unlit, so the two must be
    // dropped and rendered together.
    m_unlit = m_lit = QPixmap();
}

QRectF LevelMeter::barRect(int channel) const {
    if (m_vertical) {
        // A width of 12 gives two bars of (12 - 2) / 2 = 5, at x = 0 and x = 7.
        const qreal bw = (width() - kGap) / 2;
        return QRectF(channel * (bw + kGap), 0, bw, height());
    }
    const qreal bh = (height() - kGap) / 2;
    return QRectF(0, channel * (bh + kGap), width(), bh);
}

// Upright bars fill from the bottom: `pos` 0.25 on a height of 100 covers y 75 to 100.
QRectF LevelMeter::litRect(int channel, double pos) const {
    const QRectF bar = barRect(channel);
    if (m_vertical)
        return QRectF(bar.left(), (1 - pos) * bar.height(), bar.width(), pos * bar.height());
    return QRectF(0, bar.top(), pos * bar.width(), bar.height());
}

void LevelMeter::renderLayers() {
    const qreal w = width(), h = height(), dpr = devicePixelRatioF();
    // Stops in dBFS: −60, about −12.5, about −3.2, about +1.4; laid over the
    // whole length, so a point's colour is the level it stands for.
    QLinearGradient gradient =
        m_vertical ? QLinearGradient(0, h, 0, 0) : QLinearGradient(0, 0, w, 0);
    gradient.setColorAt(0.0, Theme::rgb(0.3, 0.85, 0.45));
    gradient.setColorAt(0.72, Theme::rgb(0.55, 0.92, 0.4));
    gradient.setColorAt(0.86, Theme::rgb(1.0, 0.82, 0.25));
    gradient.setColorAt(0.93, Theme::rgb(1.0, 0.3, 0.28));
    m_gradient = QBrush(gradient);
    for (auto [layer, brush] : {std::pair{&m_unlit, QBrush(Theme::well())}, {&m_lit, m_gradient}}) {
        *layer = QPixmap((QSizeF(w, h) * dpr).toSize());
        // The pixmap is sized in device pixels; with the ratio set, barRect()'s logical
        // coordinates fit it.
        layer->setDevicePixelRatio(dpr);
        layer->fill(Qt::transparent);
        QPainter p(layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        for (int i = 0; i < 2; ++i) p.drawRoundedRect(barRect(i), kRadius, kRadius);
    }
}

void LevelMeter::paintEvent(QPaintEvent*) {
    if (m_unlit.isNull() || m_unlit.devicePixelRatio() != devicePixelRatioF()) renderLayers();
    QPainter p(this);
    p.drawPixmap(0, 0, m_unlit);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_gradient);
    const qreal dpr = m_lit.devicePixelRatio();
    const qreal cap = 2 * kRadius + 1; // the rounded end where the light stops
    const float amplitudes[2] = {m_level.left, m_level.right};
    for (int i = 0; i < 2; ++i) {
        const double pos = position(amplitudes[i]);
        if (pos <= 0) continue;
        const QRectF lit = litRect(i, pos);
        const qreal length = m_vertical ? lit.height() : lit.width();
        // Up to 8 units the bar is drawn as one shape, being too short to split into body and end.
        if (length <= 2 * cap) {
            p.drawRoundedRect(lit, kRadius, kRadius);
            continue;
        }
        // The lit length past the end comes whole from the lit layer, on
        // whole pixels; the end is drawn over its seam.
        QRect body = lit.toAlignedRect();
        QRectF end = lit;
        if (m_vertical) {
            // The body must begin under the end piece: a top of 20.3 gives ceil(21.8) = 22, while
            // the end reaches down to 24.3.
            body.setTop(int(std::ceil(lit.top() + kRadius)));
            end.setHeight(cap);
        } else {
            // QRect::right() is the last column inside, hence the -1: an edge at 50.7 gives 49 - 1
            // = 48.
            body.setRight(int(std::floor(lit.right() - kRadius)) - 1);
            end.setLeft(lit.right() - cap);
        }
        // The target is in logical units, the source rectangle in the layer's device pixels.
        p.drawPixmap(body, m_lit, QRectF(QPointF(body.topLeft()) * dpr, QSizeF(body.size()) * dpr));
        p.drawRoundedRect(end, kRadius, kRadius);
    }
}
