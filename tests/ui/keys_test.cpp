// The keyboard on every continuous control: arrows step (finer with Shift,
// the wheel's larger step with Ctrl), Page Up/Down take ten steps, Home and
// End go to the ends of the range, and nothing passes an end.
#include "ui/fader.h"
#include "ui/knob.h"
#include "ui/pan_slider.h"
#include "ui/theme.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One row per kind of control. `make` is a factory and not a ready widget, because each test
// builds the control on a binding to its own local `value`.
struct Control {
    const char* what;
    std::function<std::unique_ptr<QWidget>(const FloatBinding&)> make;
    // The starts leave room for ten steps either way on the fader and both knobs, so Page Up and
    // Page Down are not cut short there: the fader goes from -6 to -1 or -11, the bipolar knob
    // from -3 to 1.8 or -7.8.
    float start, step, lo, hi; // step: one plain arrow
};

std::vector<Control> controls() {
    return {
        {"fader",
         [](const FloatBinding& b) { return std::make_unique<Fader>(b, Theme::busA(), -60, 12); },
         -6, 0.5f, -60, 12},
        {"knob 0-10",
         [](const FloatBinding& b) {
             return std::make_unique<Knob>(
                 b, Knob::Params{"KAPU", 0, 10, 0, Theme::hardware(), 34, false, {}});
         },
         4, 0.2f, 0, 10},
        {"bipolar knob",
         [](const FloatBinding& b) {
             return std::make_unique<Knob>(
                 b, Knob::Params{"MÉLY", -12, 12, 0, Theme::hardware(), 28, true, {}});
         },
         -3, 0.48f, -12, 12},
        {"pan slider",
         [](const FloatBinding& b) { return std::make_unique<PanSlider>(b, Theme::busB()); }, -0.5f,
         PanSlider::kKeyStep, -1, 1},
    };
}

TEST(Keys, EachControlStepsJumpsAndStopsAtItsEnds) {
    // Large enough that the clamp below always yields an end: for the fader, -6 + 1e6 * 0.5 is cut
    // to 12.
    constexpr float kToLow = -1e6f, kToHigh = 1e6f; // past any end: the range's end
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // Counted in plain arrows, with the sign as direction: on the fader, Shift+Up is 0.2 * 0.5
        // = 0.1 dB and Ctrl+Up is 5 * 0.5 = 2.5 dB.
        float steps;
    } cases[] = {
        {"up", Qt::Key_Up, {}, 1},
        {"right", Qt::Key_Right, {}, 1},
        {"down", Qt::Key_Down, {}, -1},
        {"left", Qt::Key_Left, {}, -1},
        {"Shift is finer", Qt::Key_Up, Qt::ShiftModifier, 0.2f},
        {"Ctrl is the wheel's larger step", Qt::Key_Up, Qt::ControlModifier, 5},
        {"Ctrl down", Qt::Key_Left, Qt::ControlModifier, -5},
        {"Page Up", Qt::Key_PageUp, {}, 10},
        {"Page Down", Qt::Key_PageDown, {}, -10},
        {"Home", Qt::Key_Home, {}, kToLow},
        {"End", Qt::Key_End, {}, kToHigh},
    };
    for (const Control& control : controls()) {
        // Both lambdas hold `value` by reference, so it is declared before the binding and the
        // widget and outlives them.
        float value = 0;
        const FloatBinding binding{[&] { return value; }, [&](float v) { value = v; }};
        const std::unique_ptr<QWidget> w = control.make(binding);
        w->resize(w->sizeHint().expandedTo(QSize(110, 170)));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(control.what) + ": " + c.what);
            // Set behind the control's back, so the case passes only if the key handler starts
            // from what the binding reads now and not from a copy left by the previous key.
            value = control.start;
            QTest::keyClick(w.get(), c.key, c.mods);
            const float expected =
                std::clamp(control.start + c.steps * control.step, control.lo, control.hi);
            EXPECT_NEAR(value, expected, 1e-4);
        }
        // The trace inside the loop ended with each case, so the checks at the ends need their
        // own.
        SCOPED_TRACE(control.what);
        QTest::keyClick(w.get(), Qt::Key_End);
        QTest::keyClick(w.get(), Qt::Key_PageUp);
        QTest::keyClick(w.get(), Qt::Key_Up, Qt::ControlModifier);
        // Compared exactly, unlike the single steps: a stop at the end must give the end itself,
        // with no rounding left over.
        EXPECT_EQ(value, control.hi) << "nothing passes the top";
        QTest::keyClick(w.get(), Qt::Key_Home);
        QTest::keyClick(w.get(), Qt::Key_PageDown);
        EXPECT_EQ(value, control.lo) << "nothing passes the bottom";
    }
}

TEST(Keys, OtherKeysGoToTheParent) {
    // The window's own keys (section jumps, Tab) must reach it through a
    // focused control.
    struct Parent : QWidget {
        QList<int> keys;
        // Records presses only, so one click adds one entry. The base class is not called, so the
        // event stays accepted here.
        void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
    };
    for (const Control& control : controls()) {
        SCOPED_TRACE(control.what);
        float value = control.start;
        Parent parent;
        const std::unique_ptr<QWidget> w =
            control.make({[&] { return value; }, [&](float v) { value = v; }});
        // Qt passes a key event that a widget ignores on to its parent, which is the path under
        // test.
        w->setParent(&parent);
        QTest::keyClick(w.get(), Qt::Key_F6);
        QTest::keyClick(w.get(), Qt::Key_A);
        EXPECT_EQ(parent.keys, QList<int>({Qt::Key_F6, Qt::Key_A}));
        EXPECT_EQ(value, control.start);
        // Detached again so that the unique_ptr is the only owner when the scope ends.
        w->setParent(nullptr);
    }
}

} // namespace
