// A stereo peak meter: two bars, left first, lit from −60 to +6 dBFS along a
// gradient laid over the whole length. Painted as a few filled shapes.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/stereo_level.h"

#include <QBrush>
#include <QPixmap>
#include <QWidget>

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kGap = 2;
    static constexpr qreal kRadius = 1.5;

    // [main]
    explicit LevelMeter(bool vertical, QWidget* parent = nullptr);

    // [main] Shows `level`; repaints this meter only when it differs from
    // what is shown.
    void setLevel(const StereoLevel& level);
    const StereoLevel& level() const { return m_level; }
    bool isVertical() const { return m_vertical; }

    // [any] Lit fraction of the bar for a linear amplitude: 0 at or below
    // 0.000001, else (20 log10 a + 60) / 66 clamped to 0…1.
    static double position(float amplitude);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Both bars unlit and fully lit, rendered once per size: a repaint copies
    // the lit length and draws only the rounded end where the light stops.
    void renderLayers();
    QRectF barRect(int channel) const;
    QRectF litRect(int channel, double pos) const;

    const bool m_vertical;
    StereoLevel m_level;
    QPixmap m_unlit, m_lit;
    QBrush m_gradient;
};
