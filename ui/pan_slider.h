// The horizontal balance slider, −1 (left) … +1 (right), with a centre mark
// and a fill that grows from the centre towards the value.
// All members are [main] unless marked otherwise.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"
#include "ui/painting.h"

#include <QColor>
#include <QWidget>

class PanSlider : public QWidget, public Accessibility::ValueControl {
    Q_OBJECT
public:
    static constexpr int kHeight = 14;
    static constexpr qreal kEnd = 5;      // half the knob: travel is W − 10
    static constexpr float kSnap = 0.04f; // closer to the centre than this is the centre
    static constexpr float kKeyStep = 0.05f;

    // [main]
    PanSlider(FloatBinding value, QColor accent, QWidget* parent = nullptr);

    // [main] Repaints and tells assistive technology after the value changed.
    void refresh();

    // [main] "Balansz: B 35% — dupla kattintás: közép".
    QString helpText() const;
    // [any] "közép" within 0.01 of the centre, else "B n%" or "J n%".
    static QString panText(float value);
    // [any] panText read aloud: "közép", "bal 35%", "jobb 35%".
    static QString spokenPan(float value);
    // [main] Horizontal position of `v` in this widget.
    qreal xFor(float v) const;
    bool isDragging() const { return m_drag.active(); }

    Reading accessibleReading() const override;
    void setAccessibleValue(double value) override { writeSnapped(value); }
    QString accessibleHelp() const override { return helpText(); }

    QSize sizeHint() const override { return {100, kHeight}; }

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QWidget::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;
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
    void dragTo(QPointF pos);
    void writeSnapped(double v);

    FloatBinding m_value;
    QColor m_accent;
    DragGesture m_drag;
    Paint::Shadow m_knobShadow;
    FocusRing m_focusRing;
};
