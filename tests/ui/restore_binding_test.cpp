// The window after the mixer's values are replaced wholesale (a scene load,
// "Alapbeállítások visszaállítása"): every panel shows the restored values
// and every control still reaches the engine through real mouse and key
// events.
#include "control_test_support.h"
#include "engine/kr_state.h"
#include "model/scene_book.h"
#include "ui/bus_view.h"
#include "ui/chip_toggle.h"
#include "ui/content_view.h"
#include "ui/deck_view.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/gain_fader.h"
#include "ui/header_bar.h"
#include "ui/knob.h"
#include "ui/player_panel.h"
#include "ui/route_grid.h"
#include "ui/strip_view.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <cmath>

namespace {

// Panels are looked up in the live widget tree at the moment of the call, so pointers fetched
// after a restore name the widgets that exist then.
class RestoreBindingTest : public WindowFixture {
protected:
    // The window's content with the settings menu's scene list.
    ContentView& window(MixerModel& m, SceneBook& book) {
        // The menu gets plain pointers to the caller's book and model, so the window has to go
        // before either of them does.
        SceneMenu scenes;
        scenes.book = &book;
        scenes.model = &m;
        return WindowFixture::window(m, scenes);
    }

    // Returns the first match among all descendants of m_view, or null when none matches. window()
    // must have run first, since m_view is dereferenced.
    template <typename View> View* view(std::function<bool(View*)> which) {
        for (View* v : m_view->findChildren<View*>())
            if (which(v)) return v;
        return nullptr;
    }
    StripView* stripView(int index) {
        return view<StripView>([index](StripView* v) { return v->strip()->index() == index; });
    }
    BusView* busView(int index) {
        return view<BusView>([index](BusView* v) { return v->bus()->index() == index; });
    }

    // Drags between two gain values, turned into heights by the fader's own scale. Heights are
    // rounded to whole pixels, so the value reached is only near `to`; callers therefore allow 1
    // dB either way.
    static void dragFader(Fader* fader, float from, float to) {
        const int x = int(fader->trackRect().center().x());
        uitest::drag(fader, QPoint(x, int(std::lround(fader->yFor(from)))),
                     QPoint(x, int(std::lround(fader->yFor(to)))));
    }
    // Screen y grows downwards, so -40 moves the pointer up. How far the value moves is left to
    // the knob, and callers only check that it rose past a bound.
    static void dragKnobUp(Knob* knob) {
        const QPoint centre = knob->dialRect().center().toPoint();
        uitest::drag(knob, centre, centre + QPoint(0, -40));
    }
};

// Runs the same checks after each of the two ways back, with a new model, book and window for each
// pass.
TEST_F(RestoreBindingTest, AfterASceneLoadOrAResetEveryControlStillReachesTheEngine) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset to defaults" : "scene load");
        MixerModel& m = makeModel();
        SceneBook book(m);
        ContentView& content = window(m, book);
        kr_engine* engine = m.engine();

        // Saved before the edits below, so the scene holds the untouched values. Loading it and
        // resetting therefore both have to end at 0 dB.
        book.save(QStringLiteral("Alap"));
        // A change from outside the window (the remote control's path).
        m.strips()[0]->setGainDb(-12);
        m.buses()[0]->setGainDb(-9);
        m.strips()[KR_PLAYER_STRIP]->setGainDb(-20);
        m.strips()[0]->setDenoise(Param::Denoise::strong);

        if (reset) {
            // It asks first, and Mégse leaves everything as it is.
            const QString item = QStringLiteral("Alapbeállítások visszaállítása");
            QString question;
            // The answer is arranged before the menu item is triggered, because the box comes up
            // during settingsItem and its text is read straight after.
            uitest::answerNextMessageBox(QStringLiteral("Mégse"), &question);
            settingsItem(*content.header(), {item});
            EXPECT_TRUE(question.contains(QStringLiteral("A jelenetek és a MIDI-hozzárendelések "
                                                         "megmaradnak")))
                << question.toStdString();
            EXPECT_EQ(m.strips()[0]->gainDb(), -12.0f);
            EXPECT_EQ(m.strips()[0]->denoise(), Param::Denoise::strong);
            uitest::answerNextMessageBox(QStringLiteral("Visszaállítás"));
            settingsItem(*content.header(), {item});
        } else
            settingsItem(*content.header(), {QStringLiteral("Jelenetek"), QStringLiteral("Alap")});
        // Fatal on failure, because the fader drags below start from 0 dB.
        ASSERT_EQ(m.strips()[0]->gainDb(), 0.0f);

        // The panels show the restored values.
        StripView* strip = stripView(0);
        BusView* bus = busView(0);
        PlayerPanel* player = content.deck()->player();
        // Checked fatally because all three are dereferenced from here on.
        ASSERT_TRUE(strip && bus && player);
        EXPECT_EQ(strip->fader()->readout()->text(), GainFader::readoutText(0));
        EXPECT_EQ(bus->fader()->readout()->text(), GainFader::readoutText(0));
        EXPECT_FALSE(bus->deviceMenu()->title().isEmpty());
        EXPECT_EQ(strip->source().denoise->text(), QStringLiteral("ZAJSZŰRÉS: KI"));

        // Fader, knob, route chip, mute chip and name field of a strip.
        dragFader(strip->fader()->fader(), 0, -6);
        EXPECT_NEAR(engine->strips[0].gain_db.load(), -6.0f, 1.0f);
        dragKnobUp(strip->gateKnob());
        EXPECT_GT(engine->strips[0].gate.load(), 0.5f);
        // The chip flips the route, so the expected value comes from the one read before the
        // click: 0 becomes 1 and 1 becomes 0. The restored routing need not be known.
        const int routedB2 = engine->strips[0].route[4].load();
        QTest::mouseClick(strip->routeGrid()->chip(4), Qt::LeftButton);
        EXPECT_EQ(engine->strips[0].route[4].load(), 1 - routedB2);
        QTest::mouseClick(strip->muteChip(), Qt::LeftButton);
        EXPECT_EQ(engine->strips[0].mute.load(), 1);
        QTest::mouseClick(strip->source().denoise, Qt::LeftButton);
        // The chip read off above, so one click has to bring the first step, mild.
        EXPECT_EQ(m.denoiseStage().strength(0), denoise::Strength::mild);
        QTest::mouseClick(strip->nameField(), Qt::LeftButton);
        // Selecting everything makes the typed text replace the old name. No Enter follows, so the
        // model has to take the name while it is being typed.
        strip->nameField()->selectAll();
        QTest::keyClicks(strip->nameField(), QStringLiteral("Ének"));
        EXPECT_EQ(m.strips()[0]->name(), QStringLiteral("Ének"));

        // A bus fader and mute.
        dragFader(bus->fader()->fader(), 0, -6);
        EXPECT_NEAR(engine->buses[0].gain_db.load(), -6.0f, 1.0f);
        QTest::mouseClick(bus->muteChip(), Qt::LeftButton);
        EXPECT_EQ(engine->buses[0].mute.load(), 1);

        // The player's volume, route and mute.
        const float volume = engine->strips[KR_PLAYER_STRIP].gain_db.load();
        dragKnobUp(player->volumeKnob());
        EXPECT_GT(engine->strips[KR_PLAYER_STRIP].gain_db.load(), volume);
        const int routedA3 = engine->strips[KR_PLAYER_STRIP].route[2].load();
        QTest::mouseClick(player->routeGrid()->chip(2), Qt::LeftButton);
        EXPECT_EQ(engine->strips[KR_PLAYER_STRIP].route[2].load(), 1 - routedA3);
        QTest::mouseClick(player->muteChip(), Qt::LeftButton);
        EXPECT_EQ(engine->strips[KR_PLAYER_STRIP].mute.load(), 1);

        // The window goes first because its panels point into the model. Both go before `book`
        // leaves scope and before the next pass builds its own.
        m_view.reset();
        m_model.reset();
    }
}

} // namespace
