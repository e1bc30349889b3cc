/*
 * Drives a StripView on a test MixerModel in both directions: model setters have to show up in the
 * controls, and simulated mouse and keyboard input has to reach the model. Each test takes a model
 * from the fixture, picks one of its strips by index and builds the view on that strip. What a
 * control shows is read from help texts, labels, effects, grabbed pixels or paint counts. Tests
 * that depend on painting or focus first show the window and wait until it is exposed or active; a
 * paint or a key press before that proves nothing.
 */
#include "ui/strip_view.h"

#include "control_test_support.h"
#include "panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/level_meter.h"
#include "ui/pan_slider.h"
#include "ui/reduction_dot.h"
#include "ui/route_grid.h"
#include "ui/theme.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <map>
#include <set>

namespace {

// Adds nothing to PanelTest; it only gives these tests a suite name of their own.
class StripViewTest : public PanelTest {};

// Counts paint events per widget.
class PaintCounter : public QObject {
public:
    // Reading with operator[] adds a zero entry for a widget that has not painted, so an entry
    // alone does not mean a paint; check the number.
    std::map<QObject*, int> counts;
    // Covers the root and the descendants that exist at the time of the call. A widget created
    // later is not counted, so call this once the view is complete.
    void watch(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    // Returning false passes the event on, so the watched widgets still paint as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++counts[o];
        return false;
    }
};

// Every control of a strip panel shows, follows and writes its own
// property: the values differ from each other, so a control that reads a
// neighbour's property, repaints on a neighbour's signal or writes a
// neighbour's setter is caught.
TEST_F(StripViewTest, EachControlShowsFollowsAndWritesOnlyItsOwnProperty) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[2];
    StripView view(s, &model);
    view.resize(StripView::kWidth, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Lets the paints caused by showing the window run out before counting starts.
    QCoreApplication::processEvents();
    PaintCounter painted;
    painted.watch(&view);

    Fader* fader = view.fader()->fader();
    // Builds the gesture now and runs it later. The knob pointer is captured by value because the
    // returned function outlives the lambda's parameter; the dial's centre is looked up when the
    // drag runs.
    auto knob = [](Knob* k) {
        return std::function<void()>([k] {
            const QPoint dial = k->dialRect().center().toPoint();
            uitest::drag(k, dial, dial + QPoint(0, -16));
        });
    };
    // One row per continuous control. The dash at the end of a knob's expected text pins the end
    // of the number: "1.5 —" would not match "1.50 —". The gain readout uses the minus sign
    // U+2212, while the knob texts use a plain hyphen.
    const struct {
        const char* property;
        QWidget* control;
        float value;
        std::function<QString()> shown;
        QString expected;
        std::function<void()> drag;
    } continuous[] = {
        {"gate", view.gateKnob(), 1.5f, [&] { return view.gateKnob()->helpText(); }, "KAPU: 1.5 —",
         knob(view.gateKnob())},
        {"comp", view.compKnob(), 2.5f, [&] { return view.compKnob()->helpText(); }, "KOMP: 2.5 —",
         knob(view.compKnob())},
        {"eqLow", view.eqKnob(0), -3.5f, [&] { return view.eqKnob(0)->helpText(); }, "MÉLY: -3.5 —",
         knob(view.eqKnob(0))},
        {"eqMid", view.eqKnob(1), 4.5f, [&] { return view.eqKnob(1)->helpText(); }, "KÖZÉP: +4.5 —",
         knob(view.eqKnob(1))},
        {"eqHigh", view.eqKnob(2), -5.5f, [&] { return view.eqKnob(2)->helpText(); },
         "MAGAS: -5.5 —", knob(view.eqKnob(2))},
        {"pan", view.panSlider(), 0.35f, [&] { return view.panSlider()->helpText(); },
         "Balansz: J 35% —",
         [&] {
             // The handle is located when the drag runs. By then pan has been set to 0.35, so a
             // position taken while the table is built would miss it.
             PanSlider* pan = view.panSlider();
             const QPoint handle(int(pan->xFor(s->pan())), pan->height() / 2);
             uitest::drag(pan, handle, handle + QPoint(20, 0));
         }},
        {"gainDb", fader, -7.5f, [&] { return view.fader()->readout()->text(); },
         QString(QChar(0x2212)) + "7.5 dB",
         [&] {
             // Likewise read late, so that the press lands on the thumb where the current gain has
             // put it.
             const QPoint thumb(int(fader->trackRect().center().x()),
                                int(fader->yFor(s->gainDb())));
             uitest::drag(fader, thumb, thumb + QPoint(0, -10));
         }},
    };
    for (const auto& c : continuous) {
        SCOPED_TRACE(c.property);
        // Clearing before each change keeps paints counted for earlier rows from satisfying this
        // row's wait.
        painted.counts.clear();
        setValue(s, c.property, c.value);
        // Repainted on its own property's change.
        ASSERT_TRUE(QTest::qWaitFor([&] { return painted.counts[c.control] > 0; }));
    }
    // The texts are read only after every value has been set, so a control that also follows a
    // property set in a later row shows the wrong number here.
    for (const auto& c : continuous)
        EXPECT_TRUE(c.shown().startsWith(c.expected))
            << c.property << ": " << c.shown().toStdString();
    for (const auto& c : continuous) {
        // A fresh snapshot per drag keeps the previous drag's change out of the comparison, which
        // must name exactly one property.
        const QVariantMap before = properties(s);
        c.drag();
        EXPECT_EQ(changed(before, properties(s)), QStringList{c.property});
    }

    // The switches and bus sends light for their own property only.
    const struct {
        const char* property;
        ChipToggle* chip;
    } switches[] = {
        {"mono", view.monoChip()}, {"solo", view.soloChip()}, {"mute", view.muteChip()}};
    // A chip's light is its graphics effect being enabled, so each chip asked here must carry an
    // effect; the pointer is not checked.
    auto lit = [](ChipToggle* chip) { return chip->graphicsEffect()->isEnabled(); };
    for (const auto& on : switches) {
        SCOPED_TRACE(on.property);
        // Exactly one switch is on in each round: for "solo", mono is set to false, solo to true
        // and mute to false. A chip wired to a neighbour then lights in the wrong round.
        for (const auto& c : switches) setValue(s, c.property, c.chip == on.chip);
        for (const auto& c : switches) EXPECT_EQ(lit(c.chip), c.chip == on.chip) << c.property;
        const QVariantMap before = properties(s);
        // The clicked chip is the one that is on, so the click must turn it off and leave the
        // other two alone.
        QTest::mouseClick(on.chip, Qt::LeftButton);
        EXPECT_EQ(changed(before, properties(s)), QStringList{on.property});
        EXPECT_FALSE(toggleOf(s, on.property));
    }
    // The pattern is not symmetric: in reversed order, chips 1 and 4 would light instead of 0 and
    // 3.
    s->setRoutes({true, false, false, true, false});
    for (int bus = 0; bus < 5; ++bus)
        EXPECT_EQ(lit(view.routeGrid()->chip(bus)), bus == 0 || bus == 3) << bus;
}

TEST_F(StripViewTest, ControlsWriteTheirProperty) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[0];
    StripView view(s, &model);
    view.resize(StripView::kWidth, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.width(), 140);

    Knob* gate = view.gateKnob();
    const QPoint dial = gate->dialRect().center().toPoint();
    // The result depends on both the knob's travel per pixel and the model's starting gate;
    // changing either moves the 5.0 expected below.
    uitest::drag(gate, dial, dial + QPoint(0, -80));
    EXPECT_FLOAT_EQ(s->gate(), 5.0f);
    EXPECT_EQ(gate->helpText(), "KAPU: 5.0 — húzd fel/le, dupla kattintás: alaphelyzet");
    // 0.04 would round to 0.0 at one decimal. The text says "ki" instead, although the value set
    // is not exactly zero.
    s->setGate(0.04f);
    EXPECT_EQ(gate->helpText(), "KAPU: ki — húzd fel/le, dupla kattintás: alaphelyzet");

    Knob* high = view.eqKnob(2);
    const QPoint eqDial = high->dialRect().center().toPoint();
    uitest::drag(high, eqDial, eqDial + QPoint(0, -20));
    EXPECT_FLOAT_EQ(s->eqHigh(), 3.0f);
    EXPECT_EQ(high->helpText(), "MAGAS: +3.0 — húzd fel/le, dupla kattintás: alaphelyzet");
    // The reset must give exactly zero, hence the exact comparison, and zero is then written
    // without sign or decimals.
    uitest::doubleClick(high, eqDial);
    EXPECT_EQ(s->eqHigh(), 0.0f);
    EXPECT_TRUE(high->helpText().startsWith("MAGAS: 0 dB"));

    EXPECT_EQ(view.routeGrid()->chip(4)->toolTip(), "Küldés a(z) B2 buszra");

    // One click on each chip ends with all three on only if the new strip has them all off.
    for (ChipToggle* chip : {view.monoChip(), view.soloChip(), view.muteChip()})
        QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(s->mono());
    EXPECT_TRUE(s->solo());
    EXPECT_TRUE(s->mute());
    EXPECT_EQ(view.soloChip()->size(), QSize(26, 22));

    QLineEdit* name = view.nameField();
    // Selecting the old name first makes the typed text replace it rather than extend it.
    name->selectAll();
    QTest::keyClicks(name, "Ének");
    EXPECT_EQ(s->name(), "Ének") << "every keystroke writes the name";
    // The opposite direction: a name set in the model replaces the text in the field.
    s->setName(QStringLiteral("Gitár"));
    EXPECT_EQ(name->text(), "Gitár");
    EXPECT_EQ(name->placeholderText(), "Név");
}

// Renaming: Escape takes the edit back, a double-click selects the whole
// name, a name left empty goes back to the old one, and a long name shows
// its beginning once editing ends.
TEST_F(StripViewTest, RenamingCanBeTakenBackAndNeverLeavesTheStripNameless) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[2];
    s->setName(QStringLiteral("Gitár erősítő"));
    QWidget top;
    auto* layout = new QHBoxLayout(&top);
    // The layout gives the view and the extra field to the top widget as children, so they are
    // deleted with it and need no delete here.
    auto* view = new StripView(s, &model);
    auto* other = new QLineEdit; // somewhere else to move the focus to
    layout->addWidget(view);
    layout->addWidget(other);
    top.show();
    // Keyboard focus needs an active window; without one, the hasFocus() checks below could not
    // hold.
    QApplication::setActiveWindow(&top);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    QLineEdit* name = view->nameField();
    // Clicks near the left end of the field and reports whether it took the focus. Each round
    // calls it again because each way of ending the edit drops the focus.
    const auto startEditing = [&] {
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, name->height() / 2));
        return name->hasFocus();
    };

    ASSERT_TRUE(startEditing());
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Basszus");
    EXPECT_EQ(s->name(), "Basszus") << "every keystroke still writes the name";
    // The model already holds "Basszus" at this point, so Escape has to write the old name back to
    // the strip and not merely restore the text.
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(s->name(), "Gitár erősítő");
    EXPECT_EQ(name->text(), "Gitár erősítő");
    EXPECT_FALSE(name->hasFocus());

    ASSERT_TRUE(startEditing());
    // The name has two words on purpose: a plain QLineEdit selects only the word under a
    // double-click.
    QTest::mouseDClick(name, Qt::LeftButton, {}, QPoint(6, name->height() / 2));
    EXPECT_EQ(name->selectedText(), "Gitár erősítő");
    QTest::keyClick(name, Qt::Key_Escape);

    // Emptied, then editing ends in each way it can.
    const struct {
        const char* how;
        std::function<void()> end;
    } endings[] = {
        {"Return", [&] { QTest::keyClick(name, Qt::Key_Return); }},
        {"click elsewhere", [&] { QTest::mouseClick(other, Qt::LeftButton); }},
    };
    // Each round must leave the old name in place, so the next one starts from the same state.
    for (const auto& e : endings) {
        SCOPED_TRACE(e.how);
        ASSERT_TRUE(startEditing());
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Backspace);
        // Two spaces after the Backspace: a name of blanks counts as empty too.
        QTest::keyClicks(name, "  ");
        EXPECT_EQ(s->name(), "Gitár erősítő") << "never nameless, not even while editing";
        e.end();
        EXPECT_FALSE(name->hasFocus());
        EXPECT_EQ(s->name(), "Gitár erősítő");
        EXPECT_EQ(name->text(), "Gitár erősítő");
    }

    // A long name begins where a short one with the same first letters does.
    const auto leftEdge = [&](const QString& text) {
        // A failed ASSERT_TRUE leaves only this lambda, not the whole test.
        ASSERT_TRUE(startEditing());
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, text);
        QTest::keyClick(name, Qt::Key_Return);
    };
    const QString longName = QStringLiteral("Mikrofon a studio bal sarkaban");
    leftEdge(QStringLiteral("Mi"));
    // Only the first letter's width is compared, since the two names differ further right.
    const int firstLetter = name->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    const QRect head(0, 0, firstLetter, name->height());
    const QImage shortShown = name->grab(head).toImage();
    leftEdge(longName);
    EXPECT_EQ(s->name(), longName);
    // If the long name fitted into the field, nothing would scroll and the image comparison would
    // prove nothing.
    ASSERT_GT(name->fontMetrics().horizontalAdvance(longName), name->width());
    EXPECT_EQ(name->grab(head).toImage(), shortShown) << "the long name shows its beginning";
}

TEST_F(StripViewTest, RouteChipTogglesOneRoute) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[1];
    StripView view(s, &model);
    // The whole list is kept, so the comparison below also fails if the click changes one of the
    // other routes.
    const QList<bool> before = s->routes();
    QTest::mouseClick(view.routeGrid()->chip(3), Qt::LeftButton);
    QList<bool> expected = before;
    expected[3] = !expected[3];
    EXPECT_EQ(s->routes(), expected);
    EXPECT_EQ(view.routeGrid()->chip(3)->isOn(), expected[3]);
}

TEST_F(StripViewTest, GainReadout) {
    MixerModel& model = makeModel();
    StripModel* s = model.strips()[0];
    StripView view(s, &model);
    QLabel* readout = view.fader()->readout();
    // Above zero the text gets a plus sign and the solo colour; zero has neither. -59.9 already
    // reads as minus infinity, just like -80, so the symbol does not depend on one exact lowest
    // value.
    const struct {
        float gain;
        QString text;
        QColor colour;
    } cases[] = {
        {0.1f, "+0.1 dB", Theme::solo()},
        {0.0f, "0.0 dB", Theme::text()},
        {-59.9f, QString(QChar(0x2212)) + QChar(0x221E) + " dB", Theme::text()},
        {-80.0f, QString(QChar(0x2212)) + QChar(0x221E) + " dB", Theme::text()},
    };
    for (const auto& c : cases) {
        // The label is read straight after the setter, without running the event loop, so the
        // readout must follow the model at once.
        s->setGainDb(c.gain);
        EXPECT_EQ(readout->text(), c.text) << c.gain;
        EXPECT_EQ(readout->palette().color(QPalette::WindowText), c.colour) << c.gain;
    }
}

TEST_F(StripViewTest, ReductionLampOpacity) {
    MixerModel& model = makeModel();
    StripView view(model.strips()[2], &model);
    ReductionDot* dot = view.reductionDot();
    // The lamp is dark down to -1 dB, at 204 of 255 (80 %) at -6 dB and full from -12 dB on. The
    // last row goes from full back to 0 dB, so a lamp that kept its old light would fail.
    const struct {
        float reduction;
        int alpha; // of the lamp's centre, 0…255
    } cases[] = {{-0.5f, 0}, {-1.0f, 0}, {-6.0f, 204}, {-12.0f, 255}, {-30.0f, 255}, {0.0f, 0}};
    for (const auto& c : cases) {
        // One entry per strip; only entry 2, that of the strip shown, differs from zero.
        QList<float> reduction(7, 0.0f);
        reduction[2] = c.reduction;
        model.meters()->setReduction(reduction);
        QImage image(dot->size(), QImage::Format_ARGB32);
        // With a transparent image and no background drawn, the pixel's alpha comes from the lamp
        // alone.
        image.fill(Qt::transparent);
        dot->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // no background
        EXPECT_NEAR(image.pixelColor(2, 2).alpha(), c.alpha, 3) << c.reduction;
    }
    EXPECT_EQ(dot->helpText(), "Kapu/kompresszor csillapítás: 0.0 dB");
    model.meters()->setReduction({0, 0, -4.5f, 0, 0, 0, 0});
    EXPECT_EQ(dot->helpText(), "Kapu/kompresszor csillapítás: -4.5 dB");
}

TEST_F(StripViewTest, AMeterChangeRepaintsOnlyThatMeter) {
    MixerModel& model = makeModel();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    QList<StripView*> views;
    // All strips share one window, so an update that reaches too far would show up as paints in
    // the neighbours.
    for (StripModel* s : model.strips()) {
        views << new StripView(s, &model);
        row->addWidget(views.back());
    }
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintCounter counter;
    counter.watch(&window);
    // Starts from the current levels and changes entry 2 only, so the other strips get the values
    // they already had.
    QList<StereoLevel> levels = model.meters()->strips();
    levels[2] = {0.5f, 0.25f};
    model.meters()->setStrips(levels);
    LevelMeter* changed = views[2]->fader()->fader()->meter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.counts[changed] > 0; }));

    std::set<QString> painted;
    for (const auto& [object, n] : counter.counts)
        if (n > 0 && object != changed) painted.insert(object->metaObject()->className());
    // Beneath a meter lie only the fader, its column and the panel.
    const std::set<QString> beneath = {"QWidget", "StripView", "StripFader", "Fader"};
    for (const QString& cls : painted) EXPECT_TRUE(beneath.count(cls)) << cls.toStdString();
    // The set above holds class names and cannot tell one strip from another; these counts are
    // taken per widget.
    for (StripView* v : views) {
        if (v == views[2]) continue;
        EXPECT_EQ(counter.counts[v->fader()->fader()->meter()], 0);
    }
    // Within the same strip, the controls beside the meter must stay still too. They are found by
    // metaObject() name, so renaming one of these classes would silently drop it from the check.
    for (QWidget* w : views[2]->findChildren<QWidget*>()) {
        const QString cls = w->metaObject()->className();
        if (cls == "Knob" || cls == "ChipToggle" || cls == "FieldMenu" || cls == "PanSlider") {
            EXPECT_EQ(counter.counts[w], 0) << cls.toStdString();
        }
    }
}

} // namespace
