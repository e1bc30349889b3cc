/*
 * Exercises PanSlider with synthetic drags and a double click, and checks the texts it shows.
 * PanFixture holds the value, which the slider reads and writes through closures, so the tests
 * compare that field after a gesture. The closures capture the fixture's address, so it must not
 * be copied.
 */
#include "ui/pan_slider.h"

#include "control_test_support.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

// 110 pt wide: a travel of 100 pt, 0.02 per point.
struct PanFixture {
    float value;
    PanSlider slider;

    explicit PanFixture(float start)
        : value(start), slider({[this] { return value; }, [this](float v) { value = v; }},
                               Theme::virtualInput()) {
        slider.setFixedWidth(110);
    }
    QPoint knob() const { return QPoint(int(slider.xFor(value)), 7); }
};

TEST(PanSlider, DragSnapsToTheCentreAndClamps) {
    // At 0.02 per point, 25 pt to the left takes 0.53 to 0.03, which snaps to 0, while 2 pt from
    // the centre gives 0.04 and stays.
    const struct {
        const char* what;
        float start;
        QPoint move;
        float expected;
    } cases[] = {
        {"ending at 0.03 snaps to the centre", 0.53f, {-25, 0}, 0.0f},
        {"ending at -0.03 snaps too", -0.53f, {25, 0}, 0.0f},
        {"0.04 is outside the snap", 0.0f, {2, 0}, 0.04f},
        {"right to 0.6", 0.0f, {30, 0}, 0.6f},
        {"clamped at the left", -0.5f, {-200, 0}, -1.0f},
        {"vertical movement is ignored", 0.3f, {0, 40}, 0.3f},
    };
    // Every gesture holds Shift: the slider has no fine mode.
    for (const auto& c : cases) {
        PanFixture f(c.start);
        // Both points are worked out from the start value, before the drag changes it.
        uitest::drag(&f.slider, f.knob(), f.knob() + c.move, Qt::ShiftModifier);
        EXPECT_NEAR(f.value, c.expected, 1e-5) << c.what;
        EXPECT_FALSE(f.slider.isDragging()) << c.what;
    }
}

TEST(PanSlider, TextsAndDoubleClick) {
    // Percentages are cut, not rounded: -0.019 reads as 1%, and -0.005, under one percent, as the
    // centre.
    const struct {
        float value;
        QString text;
    } cases[] = {{-0.005f, "közép"}, {0.0f, "közép"},  {-0.5f, "B 50%"},
                 {0.35f, "J 35%"},   {1.0f, "J 100%"}, {-0.019f, "B 1%"}};
    for (const auto& c : cases) EXPECT_EQ(PanSlider::panText(c.value), c.text) << c.value;

    PanFixture f(-0.35f);
    EXPECT_EQ(f.slider.helpText(), "Balansz: B 35% — dupla kattintás: közép");
    uitest::doubleClick(&f.slider, f.knob());
    EXPECT_EQ(f.value, 0.0f);
}

} // namespace
