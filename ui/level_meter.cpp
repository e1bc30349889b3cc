#include "ui/level_meter.h"

#include "ui/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

LevelMeter::LevelMeter(bool vertical, QWidget* parent) : QWidget(parent), m_vertical(vertical) {}

double LevelMeter::position(float amplitude) {
    if (!(amplitude > 0.000001f)) return 0; // also NaN
    const double pos = (20.0 * std::log10(double(amplitude)) + 60.0) / 66.0;
    return std::clamp(pos, 0.0, 1.0);
}

void LevelMeter::setLevel(const StereoLevel& level) {
    if (level == m_level) return;
    m_level = level;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal w = width(), h = height();

    // Stops in dBFS: −60, about −12.5, about −3.2, about +1.4.
    QLinearGradient gradient =
        m_vertical ? QLinearGradient(0, h, 0, 0) : QLinearGradient(0, 0, w, 0);
    gradient.setColorAt(0.0, Theme::rgb(0.3, 0.85, 0.45));
    gradient.setColorAt(0.72, Theme::rgb(0.55, 0.92, 0.4));
    gradient.setColorAt(0.86, Theme::rgb(1.0, 0.82, 0.25));
    gradient.setColorAt(0.93, Theme::rgb(1.0, 0.3, 0.28));

    const float amplitudes[2] = {m_level.left, m_level.right};
    for (int i = 0; i < 2; ++i) {
        const double pos = position(amplitudes[i]);
        QRectF bar, lit;
        if (m_vertical) {
            const qreal bw = (w - kGap) / 2;
            bar = QRectF(i * (bw + kGap), 0, bw, h);
            lit = QRectF(bar.left(), (1 - pos) * h, bw, pos * h);
        } else {
            const qreal bh = (h - kGap) / 2;
            bar = QRectF(0, i * (bh + kGap), w, bh);
            lit = QRectF(0, bar.top(), pos * w, bh);
        }
        p.setBrush(Theme::well());
        p.drawRoundedRect(bar, kRadius, kRadius);
        if (pos > 0) {
            p.setBrush(gradient);
            p.drawRoundedRect(lit, kRadius, kRadius);
        }
    }
}
