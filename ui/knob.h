// A rotary knob: a dial with track, value arc and pointer over a one-line
// caption that shows the label, or the value while hovered or dragged.
// All members are [main] unless marked otherwise.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class Knob : public QWidget, public Accessibility::ValueControl {
    Q_OBJECT
public:
    struct Params {
        QString label;
        float lo = 0;
        float hi = 1;
        float defaultValue = 0;
        QColor accent;
        int size = 34; // dial diameter
        bool bipolar = false;
        std::function<QString(float)> format;
        // The value read aloud, with its unit; none: `format`'s text.
        std::function<QString(float)> spoken = nullptr;
    };
    static constexpr double kSweep = 270;    // degrees of the track; the gap sits at the bottom
    static constexpr double kDragSpan = 160; // points of upward travel over the whole range
    static constexpr double kFineFactor = 0.2;

    // [main]
    Knob(FloatBinding value, Params params, QWidget* parent = nullptr);

    // [main] Repaints and tells assistive technology after the value changed.
    void refresh();

    // [main] "LABEL: value — húzd fel/le, dupla kattintás: alaphelyzet".
    QString helpText() const;
    // [main] What the caption shows now.
    QString captionText() const;
    QRectF dialRect() const;
    bool isDragging() const { return m_drag.active(); }
    bool isHovering() const { return m_hovering; }
    const Params& params() const { return m_params; }

    // [main] Arc fractions of the full circumference, counted from the
    // track's start, for normalised position n (unclamped).
    static std::pair<double, double> arcSpan(double n, bool bipolar);

    Reading accessibleReading() const override;
    void setAccessibleValue(double value) override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Dial; }
    QString accessibleHelp() const override { return helpText(); }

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
    void leaveEvent(QEvent*) override;
    // Arrows, Page Up/Down, Home and End as SliderKey says.
    void keyPressEvent(QKeyEvent*) override;
    // One arrow key's step per notch (Shift finer, Ctrl larger).
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;

private:
    void stepBy(double steps, Qt::KeyboardModifiers mods);
    WheelSteps m_wheel;
    void dragTo(QPointF pos, Qt::KeyboardModifiers mods);
    void setHovering(bool on);
    QString formatted(float v) const;
    int captionHeight() const;

    FloatBinding m_value;
    Params m_params;
    DragGesture m_drag;
    bool m_hovering = false;
    FocusRing m_focusRing;
};
