// MIDI learning from the window: a right-click on a control offers
// "MIDI-tanulás", the next control moved on a controller binds to it, and
// the same menu then clears it.
#include "midi_menu_support.h"
#include "model/midi_control.h"
#include "panel_fixture.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/midi_menu.h"
#include "ui/pan_slider.h"
#include "ui/route_grid.h"
#include "ui/strip_view.h"

namespace {

class MidiMenuTest : public PanelTest, public MidiMenuSupport {};

// Each case runs the whole round: choose learning from the menu, feed one controller event, then
// look the mapping up by its target. The mappings pile up over the loop, and the steps after it
// count on all four being there.
TEST_F(MidiMenuTest, ARightClickLearnsAControlAndClearsItAgain) {
    MixerModel& model = makeModel();
    MidiControl& midi = *model.midi();
    StripModel* strip = model.strips()[2];
    StripView view(strip, &model);
    view.resize(StripView::kWidth, 700);
    view.show();
    // The helper clicks on the native window's handle, so the view has to be on screen before any
    // menu can open.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const struct {
        const char* what;
        QWidget* control;
        // In the control's own coordinates. The knob and the fader are clicked on the dial and the
        // track, the parts that carry the value.
        QPoint at;
        const char* target;
        // Channels count from 0 in the event but from 1 in the text below, so 3 is read back as
        // "channel 4" and 9 as "channel 10".
        midi::Event move; // what the controller sends while learning
        const char* source;
    } cases[] = {
        {"gate knob",
         view.gateKnob(),
         view.gateKnob()->dialRect().center().toPoint(),
         "strip 2 gate",
         {midi::Event::Kind::controlChange, 0, 21, 5},
         "cc 21 channel 1"},
        {"fader",
         view.fader()->fader(),
         view.fader()->fader()->trackRect().center().toPoint(),
         "strip 2 gain",
         {midi::Event::Kind::controlChange, 3, 7, 90},
         "cc 7 channel 4"},
        {"mute chip",
         view.muteChip(),
         view.muteChip()->rect().center(),
         "strip 2 mute",
         {midi::Event::Kind::noteOn, 9, 36, 100},
         "note 36 channel 10"},
        {"B1 route chip",
         view.routeGrid()->chip(3),
         view.routeGrid()->chip(3)->rect().center(),
         "strip 2 B1",
         {midi::Event::Kind::noteOn, 0, 40, 100},
         "note 40 channel 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList items;
        ASSERT_TRUE(rightClickAndChoose(c.control, c.at, "MIDI-tanulás", &items));
        // The helper adds " (–)" to a disabled item: with nothing mapped to this control yet,
        // there is nothing to clear.
        EXPECT_EQ(items, QStringList({"MIDI-tanulás", "MIDI-hozzárendelés törlése (–)"}));
        ASSERT_TRUE(midi.learning());
        EXPECT_EQ(midi.learning()->text(), QString::fromUtf8(c.target));
        // Handed straight to the model, so the binding is complete when the call returns and no
        // waiting is needed.
        midi.receive({c.move});
        EXPECT_FALSE(midi.learning());
        // Looked up through the parsed text, which also checks that the target's words lead back
        // to the same target.
        const auto mapped = midi.mappingFor(*MidiTarget::parse(midiWords(c.target)));
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->source.text(), QString::fromUtf8(c.source));
    }
    // The mute chip was learned from a note-on, which as a mapped press could have switched the
    // mute.
    EXPECT_FALSE(strip->mute()) << "the learning press is not a press";

    QStringList items;
    ASSERT_TRUE(
        rightClickAndChoose(view.gateKnob(), cases[0].at, "MIDI-hozzárendelés törlése", &items));
    // `value(1)` gives an empty string if the menu is too short, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(items.value(1), "MIDI-hozzárendelés törlése (CC 21, 1. csatorna)");
    EXPECT_FALSE(midi.mappingFor(*MidiTarget::parse(midiWords("strip 2 gate"))));
    // Four were learned and one cleared; the other three must survive.
    EXPECT_EQ(midi.settings().mappings.size(), 3u);

    // A learn started and then thought better of.
    ASSERT_TRUE(
        rightClickAndChoose(view.panSlider(), view.panSlider()->rect().center(), "MIDI-tanulás"));
    items.clear();
    // The longer text matters: the helper matches by prefix, and "MIDI-tanulás" alone would also
    // fit the item that starts learning.
    ASSERT_TRUE(rightClickAndChoose(view.panSlider(), view.panSlider()->rect().center(),
                                    "MIDI-tanulás megszakítása", &items));
    EXPECT_FALSE(midi.learning());
}

TEST_F(MidiMenuTest, TheSettingsMenuLinksControllersByName) {
    null().midi().addController(QStringLiteral("nanoKONTROL2"));
    MixerModel& model = makeModel(true);
    MidiControl& midi = *model.midi();
    // The items are built from the state at the moment of filling, so each later stage of the test
    // fills a fresh menu.
    QMenu menu;
    MidiMenu::fillSettings(menu, &model);
    QStringList texts;
    for (QAction* a : menu.actions()) texts << a->text();
    EXPECT_EQ(texts,
              QStringList({"Vezérlők", "nanoKONTROL2", "Hozzárendelések",
                           "Nincs hozzárendelés — jobb kattintás egy vezérlőn: MIDI-tanulás"}));
    // Item 0 is the "Vezérlők" heading, so the only controller is item 1.
    menu.actions()[1]->trigger();
    EXPECT_EQ(midi.settings().controllers, QStringList({"nanoKONTROL2"}));
    // The setting alone is not enough: the null MIDI system must report the link as made.
    EXPECT_EQ(null().midi().linkedNow(), QStringList({"nanoKONTROL2"}));

    QMenu again;
    MidiMenu::fillSettings(again, &model);
    EXPECT_EQ(again.actions()[1]->text(), "nanoKONTROL2  ✓");
    // The same item works as a switch, so triggering it while ticked unlinks the controller.
    again.actions()[1]->trigger();
    EXPECT_TRUE(midi.settings().controllers.isEmpty());

    // Mappings are listed by the names the window shows.
    midi.map({MidiSource::Kind::cc, 0, 7}, {MidiTarget::Scope::strip, 0, "gain", {}});
    // One mapping of each scope, as each is worded differently. The indexes turn into shown names:
    // bus 3 reads "B1" and strip 3 "Virtuális", while a scene goes by its own name.
    midi.map({MidiSource::Kind::note, 9, 36}, {MidiTarget::Scope::bus, 3, "mute", {}});
    midi.map({MidiSource::Kind::note, 0, 40}, {MidiTarget::Scope::scene, 0, {}, "Élő adás"});
    midi.map({MidiSource::Kind::note, 0, 41}, {MidiTarget::Scope::strip, 3, "A1", {}});
    midi.map({MidiSource::Kind::note, 0, 42}, {MidiTarget::Scope::player, 0, "play", {}});
    QMenu listed;
    MidiMenu::fillSettings(listed, &model);
    texts.clear();
    for (QAction* a : listed.actions()) texts << a->text();
    // Skips the controllers and the heading, and compares the rest in the order the mappings were
    // made.
    EXPECT_EQ(texts.mid(texts.indexOf("Hozzárendelések") + 1),
              QStringList({"CC 7, 1. csatorna → Mikrofon: hangerő",
                           "Hangjegy 36, 10. csatorna → B1: némítás",
                           "Hangjegy 40, 1. csatorna → Jelenet: Élő adás",
                           "Hangjegy 41, 1. csatorna → Virtuális: A1 útvonal",
                           "Hangjegy 42, 1. csatorna → Magnó: lejátszás"}));
    // The window's wording is for display only; the source keeps its plain text form, with channel
    // 0 written as 1 in both.
    EXPECT_EQ(midi.settings().mappings[0].source.text(), "cc 7 channel 1") << "the saved form";
}

} // namespace
