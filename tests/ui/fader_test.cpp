/*
 * Pins down how pointer gestures on the fader turn into decibels. The fixture binds the widget to
 * one float, so each gesture's result is read straight from `value`, and the thumb's place is
 * worked out from that same value. A fixed height gives a whole number of points per decibel,
 * which lets the drag table state exact results. The remaining tests cover gestures that must do
 * nothing, the reset by double-click, the help text and the meter's place.
 */
#include "ui/fader.h"

#include "control_test_support.h"
#include "ui/level_meter.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

// 170 pt high: a travel of 144 pt over 72 dB, two points per decibel.
struct FaderFixture {
    // Declared before `fader`, whose callbacks read and write it through `this`; the fixture
    // therefore has to stay where it was built.
    float value;
    Fader fader;

    explicit FaderFixture(float start)
        : value(start), fader({[this] { return value; }, [this](float v) { value = v; }},
                              Theme::busA(), -60, 12) {
        fader.setFixedHeight(170);
    }
    QPoint thumb() const {
        return QPoint(int(fader.trackRect().center().x()), int(fader.yFor(value)));
    }
};

TEST(Fader, DragLawWithMagneticZeroAndOneDecimal) {
    // At two points per decibel, 7 points down from -6 give -9.5. Shift or Alt divides the
    // movement by five: 20 points are 10 dB, so 2 dB, and -20 becomes -18. The plain drag to +0.5
    // is pulled to 0, while the fine drag to the same value keeps it.
    const struct {
        const char* what;
        float start;
        int up; // points upwards
        Qt::KeyboardModifiers mods;
        float expected;
    } cases[] = {
        {"+0.5 dB snaps to 0", 0, 1, {}, 0.0f},
        {"fine drag escapes the magnet", 0, 5, Qt::ShiftModifier, 0.5f},
        {"Alt is fine too", 0, 5, Qt::AltModifier, 0.5f},
        {"beyond the magnet", 0, 2, {}, 1.0f},
        {"down from -6", -6, -7, {}, -9.5f},
        {"press without movement rounds to one decimal", -3.04f, 0, {}, -3.0f},
        {"press without movement inside the magnet", 0.4f, 0, {}, 0.0f},
        {"past the top stays at hi", 6, 400, {}, 12.0f},
        {"past the bottom stays at lo", -6, -400, {}, -60.0f},
        {"fine drag moves a fifth", -20, 20, Qt::ShiftModifier, -18.0f},
    };
    for (const auto& c : cases) {
        FaderFixture f(c.start);
        const QPoint from = f.thumb();
        // Widget y grows downwards, so the upward distance is negated.
        uitest::drag(&f.fader, from, from + QPoint(0, -c.up), c.mods);
        EXPECT_FLOAT_EQ(f.value, c.expected) << c.what;
        EXPECT_FALSE(f.fader.isDragging()) << c.what;
    }
}

TEST(Fader, HorizontalMovementAndTheScaleColumnAreIgnored) {
    FaderFixture f(-10);
    uitest::drag(&f.fader, f.thumb(), f.thumb() + QPoint(60, 0));
    EXPECT_FLOAT_EQ(f.value, -10.0f);
    uitest::drag(&f.fader, QPoint(5, 80), QPoint(5, 0)); // on the scale
    EXPECT_FLOAT_EQ(f.value, -10.0f);
}

TEST(Fader, DoubleClickSetsZeroAndHelpReadsTheValue) {
    FaderFixture f(-6);
    EXPECT_EQ(f.fader.helpText(), QString("Hangerő: %1 dB — dupla kattintás: 0 dB, Shift: finom")
                                      .arg(QChar(0x2212) + QString("6.0")));
    uitest::doubleClick(&f.fader, f.thumb());
    EXPECT_EQ(f.value, 0.0f);
    // The bottom of the range reads as minus infinity, not as -60.
    f.value = -60;
    EXPECT_TRUE(
        f.fader.helpText().startsWith(QString("Hangerő: ") + QChar(0x2212) + QChar(0x221E)));
}

TEST(Fader, MeterSpansTheGroove) {
    FaderFixture f(0);
    f.fader.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.fader));
    const QRect meter = f.fader.meter()->geometry();
    // 13 points are left free at either end, so the meter is 144 high, the same as the thumb's
    // travel.
    EXPECT_EQ(meter.top(), 13);
    EXPECT_EQ(meter.height(), 170 - 26);
    EXPECT_EQ(meter.width(), 10);
    // QRect::right() is the last column inside, so touching the widget's edge means width() - 1.
    EXPECT_EQ(meter.right(), f.fader.width() - 1);
}

} // namespace
