// How a control reaches the value it shows: a getter and a setter supplied
// by the view, so the model keeps the one copy of every value and a control
// writes nothing but through `set`.
// All members are [main] unless marked otherwise.
#pragma once

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <optional>

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const { return get ? get() : T{}; }
    void write(T v) const {
        if (set) set(v);
    }
};

using FloatBinding = Binding<float>;

// The fine-adjust modifier of every drag: Shift or Alt.
inline bool isFine(Qt::KeyboardModifiers m) {
    return m.testFlag(Qt::ShiftModifier) || m.testFlag(Qt::AltModifier);
}

// Whole wheel notches from a stream of wheel events: high-resolution wheels
// and touchpads send fractions of a notch, which add up here.
class WheelSteps {
public:
    // [main] Notches up (positive) or down since the last whole one.
    int take(const QWheelEvent* e) {
        const QPoint d = e->angleDelta();
        m_eighths += std::abs(d.y()) >= std::abs(d.x()) ? d.y() : d.x();
        const int notches = m_eighths / kNotch;
        m_eighths -= notches * kNotch;
        return notches;
    }
    // How many steps one notch moves: larger with Ctrl.
    static int scale(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier) ? 5 : 1; }

private:
    static constexpr int kNotch = 120; // eighths of a degree
    int m_eighths = 0;
};

// The keys every value control shares: an arrow is one step (finer with the
// fine modifier, the wheel's larger step with Ctrl), Page Up and Page Down
// ten steps, Home and End the ends of the range.
struct SliderKey {
    enum class Move { none, steps, toLow, toHigh };
    static constexpr int kPageSteps = 10;

    Move move = Move::none;
    int steps = 0; // up or right positive

    // [main] What `e` asks for; none for any other key.
    static SliderKey of(const QKeyEvent* e) {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
            return {Move::steps, WheelSteps::scale(e->modifiers())};
        case Qt::Key_Down:
        case Qt::Key_Left:
            return {Move::steps, -WheelSteps::scale(e->modifiers())};
        case Qt::Key_PageUp:
            return {Move::steps, kPageSteps};
        case Qt::Key_PageDown:
            return {Move::steps, -kPageSteps};
        case Qt::Key_Home:
            return {Move::toLow, 0};
        case Qt::Key_End:
            return {Move::toHigh, 0};
        default:
            return {};
        }
    }

    // [main] Carries out what `e` asks for through the control's own moves:
    // `step(steps)` or `toEnd(high)`; false for a key that is not ours.
    template <typename Step, typename ToEnd>
    static bool handle(const QKeyEvent* e, Step&& step, ToEnd&& toEnd) {
        const SliderKey key = of(e);
        switch (key.move) {
        case Move::none:
            return false;
        case Move::steps:
            step(key.steps);
            return true;
        case Move::toLow:
        case Move::toHigh:
            toEnd(key.move == Move::toHigh);
            return true;
        }
        return false;
    }
};

// One press-to-release drag: the value at the press and where the press
// was, so every change is computed from the total translation rather than
// summed from per-event steps.
class DragGesture {
public:
    // [main] Starts a drag at `pos` unless one is running (a double-click's
    // second press continues the first).
    void begin(QPointF pos, float value) {
        if (m_start) return;
        m_start = value;
        m_origin = pos;
    }
    // [main] Restarts the relative drag from `value` at `pos`.
    void restart(QPointF pos, float value) {
        m_start = value;
        m_origin = pos;
    }
    void end() { m_start.reset(); }

    bool active() const { return m_start.has_value(); }
    float start() const { return m_start.value_or(0.0f); }
    // x to the right, y downwards, since the press.
    QPointF translation(QPointF pos) const { return pos - m_origin; }

private:
    std::optional<float> m_start;
    QPointF m_origin;
};

// Whether a focused control draws its focus ring: only when the keyboard
// brought the focus there, not when the window handed it over on showing.
class FocusRing {
public:
    // [main] From the control's focusInEvent.
    void focusIn(const QFocusEvent* e) {
        m_keyboard = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                     e->reason() == Qt::ShortcutFocusReason;
    }
    bool shown(const QWidget* w) const { return m_keyboard && w->hasFocus(); }

private:
    bool m_keyboard = false;
};
