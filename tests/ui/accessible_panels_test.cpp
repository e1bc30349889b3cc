// Strip and bus panels to assistive technology: every control a person can
// focus says what it sets and on which strip or bus, follows a rename, reads
// the model's value, reports the model's on/off state after a real click,
// and announces what the model changes, that control only.
#include "ui/bus_view.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/pan_slider.h"
#include "ui/route_grid.h"
#include "ui/strip_view.h"

#include "accessibility_support.h"
#include "panel_fixture.h"

#include <QAccessibleValueInterface>
#include <QLineEdit>
#include <QSet>

namespace {

using uitest::accessible;
using uitest::accessibleName;
using uitest::focusable;

// Puts real panels on screen and checks their names as a group. Showing comes first: focusable()
// keeps visible widgets only, so on a hidden view expectNamed() would find nothing to check.
class AccessiblePanelTest : public PanelTest {
protected:
    // Serves StripView and BusView alike, as both are built from their own model and the mixer's.
    // The caller owns the view and keeps it alive while using the controls taken from it.
    template <typename View, typename M> std::unique_ptr<View> show(M* m, MixerModel& model) {
        auto view = std::make_unique<View>(m, &model);
        view->resize(view->width(), 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    // Every focusable control is named "<owner>: …", each differently.
    static void expectNamed(const QWidget* view, const QString& owner) {
        const QList<QWidget*> controls = focusable(view);
        // Without this an empty list would pass, as the loop would have nothing to reject.
        EXPECT_FALSE(controls.isEmpty());
        QSet<QString> names;
        for (QWidget* w : controls) {
            const QString name = accessibleName(w);
            // The length check rejects a bare prefix: for owner "A1" the name "A1: " has 4
            // characters, and more than 2 + 2 are required.
            EXPECT_TRUE(name.startsWith(owner + QStringLiteral(": ")) &&
                        name.size() > owner.size() + 2)
                << w->metaObject()->className() << " is called \"" << name.toStdString() << '"';
            // Two controls with one name could not be told apart by ear, even if each name were
            // correct in form.
            EXPECT_FALSE(names.contains(name)) << name.toStdString() << " twice";
            names << name;
        }
    }
};

// expectNamed() covers the form of all names, and the exact comparisons then pin the words on a
// few controls, since the form alone would accept two names that were swapped.
TEST_F(AccessiblePanelTest, EveryStripControlSaysWhatAndWhereAndFollowsARename) {
    MixerModel& model = makeModel();
    for (const int index : {0, 3, 6}) { // hardware, virtual input, loopback
        StripModel* s = model.strips()[index];
        SCOPED_TRACE(s->name().toStdString());
        const auto view = show<StripView>(s, model);
        expectNamed(view.get(), s->name());
        EXPECT_EQ(accessibleName(view->fader()->fader()), s->name() + ": hangerő");
        EXPECT_EQ(accessibleName(view->eqKnob(0)), s->name() + ": mély");
        // Route chips count through the buses in order, A1 to A3 first, so index 3 is B1.
        EXPECT_EQ(accessibleName(view->routeGrid()->chip(3)), s->name() + ": útvonal B1");
        EXPECT_EQ(accessibleName(view->nameField()), s->name() + ": név");
        if (index == 0) {
            EXPECT_EQ(accessibleName(view->source().deviceMenu), s->name() + ": bemeneti eszköz");
            EXPECT_EQ(accessibleName(view->source().denoise), s->name() + ": zajszűrés, ki");
            // The name has to carry the strength, because the checked state is the same for mild
            // and strong. It is changed through the model with the view open, so the name must
            // follow without a rebuild.
            s->setDenoise(Param::Denoise::strong);
            EXPECT_EQ(accessibleName(view->source().denoise), s->name() + ": zajszűrés, erős");
        }

        const QString before = s->name();
        // Renamed while the view is open: names composed once at construction would still begin
        // with the old name and fail the second pass.
        s->setName(QStringLiteral("Ének ") + QString::number(index));
        expectNamed(view.get(), s->name());
        s->setName(before);
    }
}

TEST_F(AccessiblePanelTest, EveryBusControlSaysWhatAndWhere) {
    MixerModel& model = makeModel();
    for (const int index : {0, 3}) { // A1 with its device menus, B1 without
        BusModel* b = model.buses()[index];
        // Buses are announced by the fixed label that belongs to their index, "A1" for 0 and "B1"
        // for 3.
        const QString label = BusModel::label(index);
        SCOPED_TRACE(label.toStdString());
        const auto view = show<BusView>(b, model);
        expectNamed(view.get(), label);
        EXPECT_EQ(accessibleName(view->fader()->fader()), label + ": hangerő");
        EXPECT_EQ(accessibleName(view->muteChip()), label + ": némítás");
        if (index == 0) {
            EXPECT_EQ(accessibleName(view->deviceMenu()), label + ": kimeneti eszköz");
        }
    }
}

// Checks both directions: levels written to the model are read from the controls, and clicks on
// the controls are read from the model.
TEST_F(AccessiblePanelTest, SlidersReadTheModelAndChipsItsStateAfterAClick) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[0];
    const auto view = show<StripView>(s, model);
    // Distinct values, so a control reading a neighbour's is caught.
    const struct {
        QWidget* control;
        Param::Id id;
        float value;
        QString text;
    } levels[] = {
        {view->gateKnob(), Param::Id::gate, 1.5f, "1,5"},
        {view->compKnob(), Param::Id::comp, 2.5f, "2,5"},
        {view->eqKnob(0), Param::Id::eqLow, -3.5f, "-3,5 dB"},
        {view->eqKnob(1), Param::Id::eqMid, 4.5f, "+4,5 dB"},
        {view->eqKnob(2), Param::Id::eqHigh, 0, "0 dB"},
        {view->panSlider(), Param::Id::pan, -0.35f, "bal 35%"},
        {view->fader()->fader(), Param::Id::gain, -6.5f, "-6,5 dB"},
    };
    // All levels are set before the first is read. Setting and reading them one by one would hide
    // a control wired to a neighbour that has not been changed yet.
    for (const auto& l : levels) s->setLevel(l.id, l.value);
    QSet<QWidget*> sliders;
    for (const auto& l : levels) {
        SCOPED_TRACE(accessibleName(l.control).toStdString());
        QAccessibleInterface* a = accessible(l.control);
        ASSERT_TRUE(a && a->valueInterface());
        EXPECT_NEAR(a->valueInterface()->currentValue().toDouble(), l.value, 1e-6);
        // The text is compared apart from the number because its form varies: the gate has no
        // unit, a raised band gets a plus sign, zero gets none, and pan speaks of a side and a
        // percentage.
        EXPECT_EQ(a->text(QAccessible::Value), l.text);
        sliders << l.control;
    }
    // The reverse check: a focusable control outside the table must not offer a value interface,
    // or assistive technology would present a chip or a menu as something with a range.
    for (QWidget* w : focusable(view.get()))
        if (!sliders.contains(w)) {
            EXPECT_EQ(accessible(w)->valueInterface(), nullptr) << accessibleName(w).toStdString();
        }

    // Each chip is paired with the model getter it should follow, so the reported state is
    // compared with the model and not with the chip's own idea of it.
    const struct {
        ChipToggle* chip;
        std::function<bool()> on;
    } chips[] = {
        {view->monoChip(), [s] { return s->mono(); }},
        {view->soloChip(), [s] { return s->solo(); }},
        {view->muteChip(), [s] { return s->mute(); }},
        {view->routeGrid()->chip(0), [s] { return s->routes().value(0); }},
        {view->routeGrid()->chip(4), [s] { return s->routes().value(4); }},
    };
    for (const auto& c : chips) {
        SCOPED_TRACE(accessibleName(c.chip).toStdString());
        QAccessibleInterface* a = accessible(c.chip);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().checkable);
        // Two clicks see both the turn and the return, and leave the property as it was for the
        // chips that follow.
        for (int click = 0; click < 2; ++click) {
            const bool before = c.on();
            QTest::mouseClick(c.chip, Qt::LeftButton);
            ASSERT_NE(c.on(), before) << "the click reached the model";
            EXPECT_EQ(a->state().checked, c.on());
        }
    }
    // Noise suppression steps off, mild, strong, off; it is on at either strength.
    QAccessibleInterface* denoise = accessible(view->source().denoise);
    for (const bool on : {true, true, false}) {
        QTest::mouseClick(view->source().denoise, Qt::LeftButton);
        EXPECT_EQ(denoise->state().checked, on) << int(s->denoise());
    }
}

// Every step changes one property and demands exactly one announcement, so a view that refreshes
// all its controls on any signal passes only if the unchanged ones keep quiet.
TEST_F(AccessiblePanelTest, TheModelsChangesAreAnnouncedOnTheirControlOnly) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[0];
    const auto view = show<StripView>(s, model);
    // Starts listening after the view is built and shown, so whatever that announced is not
    // counted.
    uitest::Announcements said;

    s->setGainDb(-12);
    ASSERT_EQ(said.heard.size(), 1);
    // The event has to come from the inner fader, the widget that takes the focus, and not from
    // the gain fader around it.
    EXPECT_EQ(said.heard[0].object, view->fader()->fader());
    EXPECT_EQ(said.heard[0].type, QAccessible::ValueChanged);
    EXPECT_NEAR(said.heard[0].value.toDouble(), -12, 1e-6);

    said.heard.clear();
    s->toggleRoute(2);
    ASSERT_EQ(said.heard.size(), 1) << "the other route chips did not turn";
    EXPECT_EQ(said.heard[0].object, view->routeGrid()->chip(2));
    EXPECT_TRUE(said.heard[0].checkedChanged);

    said.heard.clear();
    s->setMute(true);
    // One about the mute chip and one in total together mean that no other control spoke.
    ASSERT_EQ(said.about(view->muteChip()).size(), 1);
    EXPECT_EQ(said.heard.size(), 1);
}

} // namespace
