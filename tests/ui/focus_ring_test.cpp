// The keyboard focus ring of every control: reached with Tab it stands out
// from the control as it looks unfocused, on lit and dark chips alike, and
// it goes when the focus leaves.
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/knob.h"
#include "ui/pan_slider.h"
#include "ui/theme.h"

#include "control_test_support.h"

#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The largest contrast between two pictures of the same size, pixel by pixel.
double largestContrast(const QImage& a, const QImage& b) {
    // 1 is the ratio of two equal colours and the lowest there is, so identical pictures give 1.
    // Both pictures are read at the same coordinates, so `b` must be at least as large as `a`.
    double most = 1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, uitest::contrast(a.pixelColor(x, y), b.pixelColor(x, y)));
    return most;
}

QImage picture(QWidget* w) {
    // A format without alpha leaves just the colours to count when two pictures are compared for
    // equality.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(FocusRing, ShowsOnEveryControlReachedWithTab) {
    float value = -6;
    // The knob, fader and pan slider share this one value. Nothing in the test changes it, so a
    // change in their pictures comes from the focus.
    const FloatBinding binding{[&] { return value; }, [&](float v) { value = v; }};
    const struct {
        const char* what;
        // Builds the control as a child of the given window, which then owns and deletes it.
        std::function<QWidget*(QWidget*)> make;
    } controls[] = {
        {"lit chip",
         [](QWidget* p) {
             return new ChipToggle(
                 {"S", Theme::solo(), 26, 22, ""}, [] { return true; }, {}, p);
         }},
        {"dark chip",
         [](QWidget* p) {
             return new ChipToggle(
                 {"S", Theme::solo(), 26, 22, ""}, [] { return false; }, {}, p);
         }},
        {"lit wide chip",
         [](QWidget* p) {
             return new ChipToggle(
                 {"B1", Theme::busB(), 60, 22, ""}, [] { return true; }, {}, p);
         }},
        {"knob",
         [&](QWidget* p) {
             return new Knob(binding, {"MÉLY", -12, 12, 0, Theme::hardware(), 28, true, {}}, p);
         }},
        {"fader", [&](QWidget* p) { return new Fader(binding, Theme::busA(), -60, 12, p); }},
        {"pan slider", [&](QWidget* p) { return new PanSlider(binding, Theme::loop(), p); }},
        {"menu field",
         [](QWidget* p) {
             return new FieldMenu({[] { return QStringLiteral("Null Input"); }, "mic", {}, {}, {}},
                                  p);
         }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.what);
        QWidget window;
        // Created before the control and so ahead of it in the tab order. With two focus stops in
        // the window, Tab goes from button to control and round to the button again.
        auto* before = new QPushButton(QStringLiteral("előtte"), &window);
        before->setGeometry(0, 0, 60, 20);
        QWidget* control = c.make(&window);
        control->setGeometry(QRect(QPoint(10, 30), control->sizeHint().expandedTo({40, 14})));
        window.resize(200, 260);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so the hasFocus()
        // checks depend on this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QImage untouched = picture(control);

        before->setFocus(Qt::OtherFocusReason);
        // Focus arrives through a real Tab press, not setFocus(), so the control sees the keyboard
        // as the reason.
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = picture(control);
        // 3:1 is the usual minimum for focus rings. One pixel reaching it is enough here, as the
        // largest contrast is taken.
        EXPECT_GE(largestContrast(untouched, focused), 3.0) << "the ring stands out";

        QTest::keyClick(control, Qt::Key_Tab);
        ASSERT_TRUE(before->hasFocus());
        // Compared pixel for pixel, so even a faint trace of the ring fails.
        EXPECT_EQ(picture(control), untouched) << "the ring goes with the focus";
    }
}

} // namespace
