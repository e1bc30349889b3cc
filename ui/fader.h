// The vertical fader: a decibel scale, a groove with fill, tick marks and a
// thumb, and a stereo meter beside it. Linear in decibels over its travel.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/stereo_level.h"
#include "ui/accessibility.h"
#include "ui/binding.h"
#include "ui/painting.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

class LevelMeter;

class Fader : public QWidget, public Accessibility::ValueControl {
    Q_OBJECT
public:
    static constexpr qreal kEnd = 13; // reserved above and below the travel
    static constexpr int kScaleWidth = 20;
    static constexpr int kTrackWidth = 34;
    static constexpr int kMeterWidth = 10;
    static constexpr int kSpacing = 6;
    static constexpr qreal kThumbWidth = 30;
    static constexpr qreal kThumbHeight = 26;
    static constexpr float kMagnet = 0.6f; // dB around 0 that snap to exactly 0
    static constexpr double kFineFactor = 0.2;
    static constexpr int kTicks[] = {12, 6, 0, -6, -12, -24, -36, -60};

    // [main] `lo`…`hi` in dB.
    Fader(FloatBinding value, QColor accent, float lo, float hi, QWidget* parent = nullptr);

    // [main] The meter beside the track; its level repaints only itself.
    LevelMeter* meter() const { return m_meter; }
    void setLevel(const StereoLevel& level);

    // [main] Repaints and tells assistive technology after the value changed.
    void refresh();

    // [main] "Hangerő: −6.0 dB — dupla kattintás: 0 dB, Shift: finom".
    QString helpText() const;
    // [main] Vertical position of `v` in this widget, hi at the top.
    qreal yFor(float v) const;
    // [main] The column that reacts to drags and shows the help.
    QRectF trackRect() const;
    bool isDragging() const { return m_drag.active(); }

    Reading accessibleReading() const override;
    void setAccessibleValue(double value) override;
    QString accessibleHelp() const override { return helpText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QWidget::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    // Arrows, Page Up/Down, Home and End as SliderKey says.
    void keyPressEvent(QKeyEvent*) override;
    // One arrow key's step per notch (Shift finer, Ctrl larger).
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;

private:
    void stepBy(int steps, Qt::KeyboardModifiers mods);
    WheelSteps m_wheel;
    qreal travel() const { return height() - 2 * kEnd; }
    void dragTo(QPointF pos, Qt::KeyboardModifiers mods);
    void paintStaticLayer();
    void paintThumb(QPainter& p, qreal centreY);

    FloatBinding m_value;
    QColor m_accent;
    float m_lo, m_hi;
    DragGesture m_drag;
    LevelMeter* m_meter;
    QPixmap m_static; // scale and groove, rebuilt on resize
    Paint::Shadow m_thumbShadow;
    FocusRing m_focusRing;
};
