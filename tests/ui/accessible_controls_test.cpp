// What the controls tell assistive technology: the role, the value with its
// unit and its range, the on/off state after a real click, the current
// choice of a menu field, and an announcement when a value or state turns.
#include "ui/accessibility.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/knob.h"
#include "ui/pan_slider.h"
#include "ui/theme.h"

#include "accessibility_support.h"

#include <QAccessibleValueInterface>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using uitest::accessible;
using uitest::Announcements;

// Each row names a factory instead of a ready control, because all rows share the one `value`: the
// loop sets it first and builds the control second, so it starts out at that row's figure. The
// rows differ only in kind, range and wording; the checks below hold for fader, knob and pan
// alike.
TEST(Accessible, ValueControlsReportRoleRangeAndTheValueWithItsUnit) {
    float value = 0;
    // Both halves capture `value` by reference, so the test can set it behind the control's back
    // and see at once what the control writes.
    const FloatBinding binding{[&] { return value; }, [&](float v) { value = v; }};
    // asprintf writes a decimal point whatever the locale, so 2.5 becomes "2.5" here. The row
    // expects "2,5": the reading has to swap the point for a comma.
    const auto dynamics = [](float v) { return QString::asprintf("%.1f", double(v)); };
    const struct {
        const char* what;
        std::function<QWidget*()> make;
        QAccessible::Role role;
        float value, lo, hi;
        QString text;
    } cases[] = {
        {"fader", [&] { return new Fader(binding, Theme::busA(), -60, 12); }, QAccessible::Slider,
         -6.25f, -60, 12, "-6,3 dB"},
        {"fader at the bottom", [&] { return new Fader(binding, Theme::busA(), -60, 12); },
         QAccessible::Slider, -60, -60, 12, "-∞ dB"},
        {"fader above zero", [&] { return new Fader(binding, Theme::busA(), -60, 12); },
         QAccessible::Slider, 3.04f, -60, 12, "+3,0 dB"},
        {"knob without a spoken form reads its caption's value",
         [&] {
             return new Knob(binding, {"KAPU", 0, 10, 0, Theme::hardware(), 34, false, dynamics});
         },
         QAccessible::Dial, 2.5f, 0, 10, "2,5"},
        {"knob with a spoken form",
         [&] {
             // This knob has both formatters, which shows that `spoken` wins: for -3 it gives "-3
             // dB", while `dynamics` would give "-3.0" and no unit.
             Knob::Params p{"MÉLY", -12, 12, 0, Theme::hardware(), 28, true, dynamics};
             p.spoken = [](float v) { return QStringLiteral("%1 dB").arg(double(v)); };
             return new Knob(binding, p);
         },
         QAccessible::Dial, -3, -12, 12, "-3 dB"},
        {"pan to the left", [&] { return new PanSlider(binding, Theme::busB()); },
         QAccessible::Slider, -0.35f, -1, 1, "bal 35%"},
        {"pan in the centre", [&] { return new PanSlider(binding, Theme::busB()); },
         QAccessible::Slider, 0, -1, 1, "közép"},
        {"pan to the right", [&] { return new PanSlider(binding, Theme::busB()); },
         QAccessible::Slider, 1, -1, 1, "jobb 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        value = c.value;
        const std::unique_ptr<QWidget> w(c.make());
        w->setAccessibleName(QStringLiteral("Mikrofon: valami"));
        // The interface belongs to the widget, not to the test, so `a` and `v` may be used only
        // while `w` lives. They are fetched once and reused below, which also shows that they read
        // the binding anew on each question.
        QAccessibleInterface* a = accessible(w.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        EXPECT_EQ(a->text(QAccessible::Name), "Mikrofon: valami");
        EXPECT_EQ(a->text(QAccessible::Value), c.text);
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << "the help text";
        EXPECT_TRUE(a->state().focusable);
        QAccessibleValueInterface* v = a->valueInterface();
        ASSERT_NE(v, nullptr);
        // A tolerance here, as -6.25 or -0.35 passes through float and double; the bounds below
        // are whole numbers, which both types hold exactly, so they are compared for equality.
        EXPECT_NEAR(v->currentValue().toDouble(), c.value, 1e-6);
        EXPECT_EQ(v->minimumValue().toDouble(), c.lo);
        EXPECT_EQ(v->maximumValue().toDouble(), c.hi);
        // A step of zero would leave assistive technology with no way to nudge the value.
        EXPECT_GT(v->minimumStepSize().toDouble(), 0);

        // A key changes the bound value, and the reading follows it.
        QTest::keyClick(w.get(), Qt::Key_Home);
        EXPECT_EQ(value, c.lo);
        EXPECT_EQ(v->currentValue().toDouble(), c.lo);
        // Assistive technology sets values through the binding, clamped.
        v->setCurrentValue(c.hi + 100);
        // For the fader this asks for 112 and has to store 12. The step down that follows relies
        // on it: from the top there is room to decrease, while from the bottom, where Home left
        // it, there would be none.
        EXPECT_EQ(value, c.hi);
        a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        EXPECT_LT(value, c.hi) << "decrease steps down as a key does";
    }
}

// The chip keeps its state in `flag` alone: one callback reads it, the other turns it, and every
// checked state below has to agree with it.
TEST(Accessible, ChipIsACheckBoxThatFollowsItsFlag) {
    bool flag = false;
    ChipToggle chip(
        {"M", Theme::mute(), 26, 22, "Némítás"}, [&] { return flag; }, [&] { flag = !flag; });
    QAccessibleInterface* a = accessible(&chip);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), "M") << "the title until the view names it";
    chip.setAccessibleName(QStringLiteral("Mikrofon: némítás"));
    EXPECT_EQ(a->text(QAccessible::Name), "Mikrofon: némítás");
    EXPECT_EQ(a->text(QAccessible::Description), "Némítás");
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);
    // The flag starts false, so two clicks take it to true and back. It ends false, which is what
    // lets the toggle action further down be recognised by a true.
    for (const bool expected : {true, false}) {
        QTest::mouseClick(&chip, Qt::LeftButton);
        // An assertion, since a click that never reached the flag would make the comparison of the
        // reported state meaningless.
        ASSERT_EQ(flag, expected);
        EXPECT_EQ(a->state().checked, expected);
    }
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(flag) << "toggling from assistive technology is a click";
    chip.setEnabled(false);
    EXPECT_TRUE(a->state().disabled);
}

// The field gets a getter for its choice and no menu content, as the menu is not opened here;
// role, popup flag, name and value must be right without it.
TEST(Accessible, MenuFieldOffersAMenuAndReadsItsChoice) {
    QString choice = QStringLiteral("Null Input");
    FieldMenu field({[&] { return choice; }, "mic", {}, {}, {}});
    field.setAccessibleName(QStringLiteral("Mikrofon: bemeneti eszköz"));
    QAccessibleInterface* a = accessible(&field);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(a->state().hasPopup);
    EXPECT_EQ(a->text(QAccessible::Name), "Mikrofon: bemeneti eszköz");
    EXPECT_EQ(a->text(QAccessible::Value), "Null Input");
    // No refresh() follows: the value text has to come from the getter at the moment it is asked
    // for, not from a copy taken when the field was built or painted.
    choice = QStringLiteral("USB Mic");
    EXPECT_EQ(a->text(QAccessible::Value), "USB Mic");
}

// Announcements, unlike readings, depend on refresh(): it compares the current value with the last
// one known and speaks only on a difference. Each control is therefore refreshed after its source
// was changed directly.
TEST(Accessible, ChangesAreAnnouncedOnceWhenTheyHappen) {
    // Declared before the controls, so it listens while they are built and is destroyed after
    // them.
    Announcements said;
    bool flag = false;
    // No toggle callback is needed, because the chip is never clicked; the flag is turned from
    // outside.
    ChipToggle chip({"S", Theme::solo(), 26, 22, ""}, [&] { return flag; }, {});
    chip.refresh();
    EXPECT_TRUE(said.heard.isEmpty()) << "nothing turned";
    flag = true;
    chip.refresh();
    // The second call finds the state already told and has to stay silent, hence the count of one.
    chip.refresh();
    ASSERT_EQ(said.heard.size(), 1) << "one turn, one announcement";
    EXPECT_EQ(said.heard[0].object, &chip);
    EXPECT_EQ(said.heard[0].type, QAccessible::StateChanged);
    EXPECT_TRUE(said.heard[0].checkedChanged);

    // Cleared before the knob exists, so the count of one below also rules out an announcement
    // from its construction.
    said.heard.clear();
    float value = 2;
    Knob knob({[&] { return value; }, [&](float v) { value = v; }},
              {"KAPU", 0, 10, 0, Theme::hardware(), 34, false, {}});
    value = 7;
    knob.refresh();
    ASSERT_EQ(said.heard.size(), 1);
    EXPECT_EQ(said.heard[0].object, &knob);
    EXPECT_EQ(said.heard[0].type, QAccessible::ValueChanged);
    // The event carries the new value itself, 7 and not the 2 the knob was built with, so a
    // listener need not ask back.
    EXPECT_NEAR(said.heard[0].value.toDouble(), 7, 1e-6);

    said.heard.clear();
    QString choice = QStringLiteral("48 kHz");
    FieldMenu field({[&] { return choice; }, {}, {}, {}, {}});
    field.refresh();
    EXPECT_TRUE(said.heard.isEmpty()) << "the same choice";
    choice = QStringLiteral("96 kHz");
    field.refresh();
    ASSERT_EQ(said.heard.size(), 1);
    EXPECT_EQ(said.heard[0].type, QAccessible::ValueChanged);
    // A menu field announces its choice as text, where the knob sent a number.
    EXPECT_EQ(said.heard[0].value.toString(), "96 kHz");
}

} // namespace
