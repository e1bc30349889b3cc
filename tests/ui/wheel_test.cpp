// The mouse wheel on every continuous control: one arrow key's step per
// notch, finer with Shift, larger with Ctrl, fractions of a notch adding up.
#include "ui/fader.h"
#include "ui/knob.h"
#include "ui/pan_slider.h"
#include "ui/theme.h"

#include <QApplication>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Delivers one wheel event as the desktop does (angle in eighths of a degree).
void wheel(QWidget* w, int angle, Qt::KeyboardModifiers mods = {}) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST(Wheel, EachControlStepsPerNotch) {
    float value = 0;
    const FloatBinding binding{[&] { return value; }, [&](float v) { value = v; }};
    struct Control {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        float start, step; // one notch without modifiers
    };
    const Control controls[] = {
        {"fader", [&] { return std::make_unique<Fader>(binding, Theme::busA(), -60, 12); }, -6,
         0.5f},
        {"knob 0-10",
         [&] {
             return std::make_unique<Knob>(
                 binding, Knob::Params{"KAPU", 0, 10, 0, Theme::hardware(), 34, false, {}});
         },
         2, 0.2f},
        {"pan slider", [&] { return std::make_unique<PanSlider>(binding, Theme::busB()); }, -0.5f,
         PanSlider::kKeyStep},
    };
    struct Case {
        const char* what;
        std::vector<int> angles;
        Qt::KeyboardModifiers mods;
        float steps; // in plain notches
    };
    const Case cases[] = {
        {"one notch up", {120}, {}, 1},
        {"two notches down", {-120, -120}, {}, -2},
        {"half notches add up", {60, 60, 60}, {}, 1},
        {"Shift is finer", {120}, Qt::ShiftModifier, 0.2f},
        {"Ctrl is larger", {120}, Qt::ControlModifier, 5},
    };
    for (const Control& control : controls) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(control.what) + ": " + c.what);
            value = control.start;
            const std::unique_ptr<QWidget> w = control.make();
            w->resize(w->sizeHint().expandedTo(QSize(110, 170)));
            for (const int angle : c.angles) wheel(w.get(), angle, c.mods);
            EXPECT_NEAR(value, control.start + c.steps * control.step, 1e-4);
        }
    }
}

} // namespace
