// The whole window from the keyboard and to assistive technology: no control
// that takes the focus goes unnamed, Tab reaches every one of them (strip
// names and the position bar too) and shows where it is, and F6 moves
// between the window's sections.
#include "media/audio_file_writer.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/control_test_support.h"
#include "tests/ui/panel_fixture.h"
#include "ui/apps_panel.h"
#include "ui/banners.h"
#include "ui/bus_view.h"
#include "ui/chip_toggle.h"
#include "ui/content_view.h"
#include "ui/deck_view.h"
#include "ui/field_menu.h"
#include "ui/header_bar.h"
#include "ui/knob.h"
#include "ui/player_panel.h"
#include "ui/player_progress.h"
#include "ui/recorder_panel.h"
#include "ui/section_focus.h"
#include "ui/strip_view.h"

#include <QAccessibleValueInterface>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace {

using uitest::accessible;
using uitest::accessibleName;

// The 10 s are an upper limit, not a delay: the wait ends as soon as the predicate holds, and
// events are handled meanwhile.
template <typename Predicate> bool waitFor(Predicate done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

class KeyboardWindowTest : public PanelTest {
protected:
    // The window on a running engine with a file in the player, so that every
    // control can take the focus.
    ContentView& window(QSize size = {1480, 900}) {
        MixerModel& m = makeModel(true);
        EXPECT_TRUE(waitFor([&] { return m.status().isRunning(); }));
        // The play button and the position bar are disabled while the player is empty, and Tab
        // passes over disabled controls, so the file has to be loaded before the window is walked.
        m.loadPlayerFile(toneFile());
        EXPECT_TRUE(waitFor([&] { return m.playerState() == TapePlayer::State::stopped; }));
        m_view = std::make_unique<ContentView>(&m, SceneMenu{}, nullptr);
        // The fixture keeps a plain pointer just to ask for the current section; it does not
        // delete it.
        m_sections = SectionFocus::install(*m_view);
        m_view->resize(size);
        m_view->show();
        m_view->activateWindow();
        // Key presses are sent to QApplication::focusWidget(), which is null while no window of
        // the application is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
        return *m_view;
    }
    QString toneFile() {
        const QString path = m_dir.filePath(QStringLiteral("tone.wav"));
        AudioFileWriter file(path, RecordFormat::wav16, 8000);
        // A constant level will do, as the tests need the file's 20 s length and not its sound.
        std::vector<float> frames(8000 * 20 * 2, 0.05f);
        file.write(frames.data(), int(frames.size() / 2));
        file.close();
        return path;
    }
    // The controls Tab stops at, in the order it does, from the first one.
    QList<QWidget*> tabCycle() {
        QWidget* first = SectionFocus::firstControl(m_view.get());
        first->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> cycle{first};
        // The cap ends the walk if Tab never comes back to the first control. The list then holds
        // repeats, which the check for unique controls reports.
        for (int presses = 0; presses < 1000; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Leaves before appending, so the first control is in the list once.
            if (QApplication::focusWidget() == first) break;
            cycle << QApplication::focusWidget();
        }
        return cycle;
    }
    void TearDown() override {
        // The window goes while the model it was built on is still there; the base class cleans up
        // after it.
        m_view.reset();
        PanelTest::TearDown();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<ContentView> m_view;
    SectionFocus* m_sections = nullptr;
};

TEST_F(KeyboardWindowTest, NoFocusableControlGoesUnnamedOrSharesItsName) {
    ContentView& view = window();
    const QList<QWidget*> controls = uitest::focusable(&view);
    QStringList unnamed;
    QSet<QString> names;
    for (QWidget* w : controls) {
        const QString name = accessibleName(w);
        // A control without a name is listed by its class, the one thing left to find it by. Empty
        // names are kept out of the duplicate check below, so they are not reported twice.
        if (name.isEmpty()) unnamed << QString::fromLatin1(w->metaObject()->className());
        EXPECT_FALSE(!name.isEmpty() && names.contains(name)) << name.toStdString() << " twice";
        names << name;
    }
    std::printf("focusable controls: %lld, unnamed: %lld\n", qlonglong(controls.size()),
                qlonglong(unnamed.size()));
    // Comparing with an empty list instead of counting makes a failure print the classes
    // concerned.
    EXPECT_EQ(unnamed, QStringList());
}

TEST_F(KeyboardWindowTest, DeckAndHeaderReadTheModel) {
    ContentView& view = window();
    MixerModel& m = *m_model;
    PlayerPanel* player = view.deck()->player();
    StripModel* strip = m.strips()[5];
    strip->setGainDb(-9);
    QAccessibleInterface* volume = accessible(player->volumeKnob());
    EXPECT_EQ(volume->role(), QAccessible::Dial);
    EXPECT_EQ(volume->text(QAccessible::Name), strip->name() + ": hangerő");
    // The value is offered in two forms: as text for speech, with a decimal comma and a plain
    // minus, and through the value interface as the bare number.
    EXPECT_EQ(volume->text(QAccessible::Value), "-9,0 dB");
    EXPECT_EQ(volume->valueInterface()->currentValue().toDouble(), -9);

    PositionBar* bar = player->progress()->bar();
    QAccessibleInterface* position = accessible(bar);
    EXPECT_EQ(position->role(), QAccessible::Slider);
    EXPECT_EQ(position->text(QAccessible::Name), strip->name() + ": pozíció");
    EXPECT_EQ(position->text(QAccessible::Value), "0:00 / 0:20");
    EXPECT_NEAR(position->valueInterface()->maximumValue().toDouble(), m.playerDuration(), 1e-9);

    // The play button says what a press does now.
    EXPECT_EQ(accessibleName(player->playButton()), strip->name() + ": lejátszás");
    QTest::mouseClick(player->playButton(), Qt::LeftButton);
    ASSERT_EQ(m.playerState(), TapePlayer::State::playing);
    EXPECT_EQ(accessibleName(player->playButton()), strip->name() + ": szünet");
    QTest::mouseClick(player->stopButton(), Qt::LeftButton);

    RecorderPanel* recorder = view.deck()->recorder();
    // Going from bus 3 to bus 0 shows that the checked state leaves the old chip as well as
    // reaching the new one; all five are read each time.
    for (const int bus : {3, 0}) {
        QTest::mouseClick(recorder->sourceChip(bus), Qt::LeftButton);
        ASSERT_EQ(m.recordSource(), bus);
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(accessible(recorder->sourceChip(b))->state().checked, b == bus) << b;
    }

    // Fetched once and read again after the click, so the interface has to report the button's
    // present state and not a copy from when it was made.
    QAccessibleInterface* power = accessible(view.header()->powerButton());
    EXPECT_EQ(power->text(QAccessible::Name), "Hangmotor");
    EXPECT_TRUE(power->state().checkable);
    EXPECT_TRUE(power->state().checked);
    // The engine is running, so this click stops it; the description then names what the next
    // press would do.
    QTest::mouseClick(view.header()->powerButton(), Qt::LeftButton);
    ASSERT_FALSE(m.status().isRunning());
    EXPECT_FALSE(power->state().checked);
    EXPECT_EQ(power->text(QAccessible::Description), "Hangmotor indítása");
    EXPECT_EQ(accessible(view.header()->rateMenu())->text(QAccessible::Value),
              view.header()->rateMenu()->title());
}

TEST_F(KeyboardWindowTest, TabReachesEveryControlOnceAndShowsTheRing) {
    ContentView& view = window();
    // How every control looks before the keyboard comes near it.
    QHash<QWidget*, QImage> untouched;
    // Taken before the first Tab press, so these pictures can serve as the unfocused look to
    // compare with later.
    for (QWidget* w : uitest::focusable(&view)) untouched.insert(w, w->grab().toImage());

    const QList<QWidget*> cycle = tabCycle();
    std::printf("Tab presses for a full cycle: %lld\n", qlonglong(cycle.size()));
    // A control reached twice would make the set smaller than the list.
    QSet<QWidget*> reached(cycle.begin(), cycle.end());
    EXPECT_EQ(reached.size(), cycle.size()) << "each control once";
    for (QWidget* w : uitest::focusable(&view)) {
        // Disabled controls may be among the focusable ones, but Tab does not stop at them, so
        // they are not required.
        if (w->isEnabled()) {
            EXPECT_TRUE(reached.contains(w))
                << accessibleName(w).toStdString() << " is not reached";
        }
    }
    for (StripView* strip : view.findChildren<StripView*>())
        EXPECT_TRUE(reached.contains(strip->nameField())) << strip->strip()->name().toStdString();
    EXPECT_TRUE(reached.contains(view.deck()->player()->progress()->bar()));

    // Stepping through again, each control stands out while it has the focus.
    for (QWidget* w : cycle) {
        // Focus is set directly, but with Tab as the reason, so each control reacts as it would to
        // the key.
        w->setFocus(Qt::TabFocusReason);
        const QImage focused = w->grab().toImage();
        // Starts from 1, the ratio of two equal colours, so a control that does not change at all
        // fails the 3:1 check.
        double most = 1;
        const QImage& before = untouched[w];
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                most = std::max(
                    most, uitest::contrast(focused.pixelColor(x, y), before.pixelColor(x, y)));
        EXPECT_GE(most, 3.0) << accessibleName(w).toStdString() << " shows no ring";
    }
}

TEST_F(KeyboardWindowTest, F6MovesThroughTheSectionsInOrderAndRoundAgain) {
    ContentView& view = window();
    MixerModel& m = *m_model;
    // The message brings up a banner with buttons and the added process gives the apps panel a
    // picker. Without them those two sections would have nothing to focus and be passed over.
    m.setMessage(QStringLiteral("Próba."));
    ASSERT_FALSE(view.banners()->buttons().isEmpty());
    null().addProcess({4203, "pw-cat", QStringLiteral("pw-play"), true});
    m.processListChanged();
    ASSERT_EQ(view.deck()->apps()->pickers().size(), 1u);
    const QList<StripView*> strips = view.findChildren<StripView*>();
    // Looks a strip up by its model index, so the test does not rely on the order in which
    // findChildren() returns the views.
    auto strip = [&](int index) -> QWidget* {
        for (StripView* v : strips)
            if (v->strip()->index() == index) return v->nameField();
        return nullptr;
    };
    // The control that takes the focus on entering each section, in F6 order. The position in this
    // list must equal what m_sections->current() reports.
    const QList<QWidget*> order = {
        strip(0),
        strip(3),
        view.findChildren<BusView*>().value(0)->deviceMenu(),
        view.deck()->recorder()->recordButton(),
        view.deck()->apps()->pickers()[0],
        view.deck()->player()->fileButton(),
        view.header()->rateMenu(),
        view.banners()->buttons().value(0),
    };
    // Qt usually reports Shift+Tab as Key_Backtab, so going backwards is tried both with that key
    // and with Key_Tab plus Shift.
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int direction;
    } ways[] = {
        {"F6", Qt::Key_F6, {}, +1},
        {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier, -1},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, +1},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        // As some keyboards deliver it.
        {"Ctrl+Shift+Tab as Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
    };
    const int n = int(order.size());
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // From a control inside a section, as from a knob or the name being
        // edited; then the full round and one more.
        view.findChildren<Knob*>().value(0)->setFocus(Qt::TabFocusReason);
        int at = 0; // the knob is in the first section
        // The loop runs to n inclusive, so with eight sections there are nine presses and the wrap
        // at the end is crossed as well.
        for (int step = 0; step <= n; ++step) {
            QTest::keyClick(QApplication::focusWidget(), way.key, way.mods);
            // In C++ the remainder of a negative number is negative, so n is added before the
            // second one: from 0 going back, -1 % 8 is -1, plus 8 is 7, the last section.
            at = ((at + way.direction) % n + n) % n;
            EXPECT_EQ(QApplication::focusWidget(), order[at])
                << "step " << step << ": "
                << accessibleName(QApplication::focusWidget()).toStdString();
            EXPECT_EQ(m_sections->current(), at);
        }
    }

    // A section with nothing to focus is passed over.
    m.setMessage(std::nullopt);
    ASSERT_TRUE(view.banners()->buttons().isEmpty());
    // The header is the last section before the banners. With the banner gone, one F6 has to skip
    // that section and wrap round to the first strip.
    view.header()->rateMenu()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), strip(0));
}

TEST_F(KeyboardWindowTest, AJumpToASectionOffTheScreenScrollsItIntoView) {
    ContentView& view = window({900, 760});
    QScrollArea* area = view.mixerArea();
    // The test proves nothing if the whole mixer fits, so the narrow window is checked first.
    ASSERT_GT(area->widget()->width(), area->viewport()->width()) << "the buses are off the screen";
    view.findChildren<Knob*>().value(0)->setFocus(Qt::TabFocusReason);
    // The knob is in section 0, so two presses lead over the second group of strips to the first
    // bus's device menu.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QWidget* busMenu = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<FieldMenu*>(busMenu));
    // Mapped into the viewport's coordinates, because the menu's place within the scrolled content
    // would not tell whether it can be seen.
    const QRect shown(busMenu->mapTo(area->viewport(), QPoint()), busMenu->size());
    // The whole rectangle has to be inside, so a menu scrolled only partly into view fails.
    EXPECT_TRUE(area->viewport()->rect().contains(shown));
}

} // namespace
