// MIDI controllers on the mixer model: the text forms of mappings, soft
// takeover, a flood coalesced per batch, 14-bit pairs, buttons, learning,
// feedback, and mappings in the saved state but never in a scene.
#include "engine/kr_state.h"
#include "model/midi_control.h"
#include "model/scene_book.h"
#include "tests/model/change_spy.h"
#include "tests/model/model_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using Kind = midi::Event::Kind;

// Channels count from 0 here but from 1 in the text forms: the default ch 0 is "channel 1", and
// cc(64, v, 1) reaches a mapping typed as "cc 64 channel 2".
midi::Event cc(uint8_t n, uint8_t v, uint8_t ch = 0) {
    return {Kind::controlChange, ch, n, v};
}
// A velocity of 0 may be passed on purpose. The event is then still of kind noteOn, and the model
// has to treat it as a release.
midi::Event noteOn(uint8_t n, uint8_t v = 100, uint8_t ch = 0) {
    return {Kind::noteOn, ch, n, v};
}
midi::Event noteOff(uint8_t n, uint8_t ch = 0) {
    return {Kind::noteOff, ch, n, 0};
}
// Goes through the same word splitting and parsing as typed text. A refused text fails the test
// but still returns an empty MidiTarget, because an ASSERT cannot be used in a function that
// returns a value.
MidiTarget target(const char* text) {
    const auto t = MidiTarget::parse(midiWords(QString::fromUtf8(text)));
    EXPECT_TRUE(t) << text;
    return t.value_or(MidiTarget{});
}
// Like target(), a refused text is reported here and the test goes on with an empty source. A text
// without a channel means channel 1, so source("cc 20") equals what learning stores for cc(20, v).
MidiSource source(const char* text) {
    const auto s = MidiSource::parse(midiWords(QString::fromUtf8(text)));
    EXPECT_TRUE(s) << text;
    return s.value_or(MidiSource{});
}

// Each row is typed text with the form it must be written back in. The refused rows sit just past
// the ends: controller 128, channels 0 and 17, strip 7. Keywords match in either case and the
// Hungarian "csatorna" is read too, but what is written is always the one canonical spelling.
TEST(MidiMappingTest, TextFormsReadBackAndNonsenseIsRefused) {
    const struct {
        const char* typed;
        const char* canonical; // null: refused
    } sources[] = {
        {"cc 7", "cc 7 channel 1"},
        {"CC 7 channel 16", "cc 7 channel 16"},
        {"note 36 csatorna 10", "note 36 channel 10"},
        {"cc 128", nullptr},
        {"cc 7 channel 17", nullptr},
        {"cc 7 channel 0", nullptr},
        {"pitch 3", nullptr},
        {"cc", nullptr},
        {"cc 7 chan 2", nullptr},
    };
    for (const auto& c : sources) {
        const auto s = MidiSource::parse(midiWords(QString::fromUtf8(c.typed)));
        EXPECT_EQ(s.has_value(), c.canonical != nullptr) << c.typed;
        // Both must be present: a row wrongly taken or wrongly refused was already reported above,
        // and going on would dereference an empty optional or build a text from null.
        if (s && c.canonical) {
            EXPECT_EQ(s->text(), QString::fromUtf8(c.canonical)) << c.typed;
        }
    }
    // The third column tells a value with a range from a switch, which decides whether a note may
    // drive the target. Refused rows carry false there, but the loop leaves them before it is
    // compared.
    const struct {
        const char* typed;
        const char* canonical;
        bool continuous;
    } targets[] = {
        {"strip 0 gain", "strip 0 gain", true},
        {"strip 6 PAN", "strip 6 pan", true},
        {"strip 2 a1", "strip 2 A1", false},
        {"strip 1 mute", "strip 1 mute", false},
        {"bus b1 mute", "bus B1 mute", false},
        {"bus A2 gain", "bus A2 gain", true},
        {"bus b2 LIMITER", "bus B2 limiter", false},
        {"bus A1 ceiling", "bus A1 ceiling", true},
        {"bus A1 ceilingDb", "bus A1 ceiling", true},
        {"player volume", "player volume", true},
        {"player play", "player play", false},
        {"record", "record", false},
        {"scene Élő adás", "scene Élő adás", false},
        {"strip 7 gain", nullptr, false},
        {"strip 0 volume", nullptr, false},
        {"bus C1 mute", nullptr, false},
        {"bus A1 pan", nullptr, false},
        {"player rewind", nullptr, false},
        {"record now", nullptr, false},
        {"scene", nullptr, false},
    };
    for (const auto& c : targets) {
        const auto t = MidiTarget::parse(midiWords(QString::fromUtf8(c.typed)));
        EXPECT_EQ(t.has_value(), c.canonical != nullptr) << c.typed;
        if (!t || !c.canonical) continue;
        EXPECT_EQ(t->text(), QString::fromUtf8(c.canonical)) << c.typed;
        EXPECT_EQ(t->continuous(), c.continuous) << c.typed;
        // Saved documents store mappings as these texts, so the canonical form must parse to an
        // equal target or a mapping would change between two starts.
        EXPECT_EQ(MidiTarget::parse(midiWords(t->text())), t) << "reads back: " << c.typed;
    }
}

// Most tests here hand events straight to MidiControl::receive() and need no running engine. Those
// that record or go through the port call makeModel(true) themselves.
class MidiControlTest : public ModelTest {
protected:
    MixerModel& model() {
        MixerModel& m = makeModel(false);
        return m;
    }
};

// Controller values map to -60 + 72 * v / 127 dB. With the gain at 0 dB the pickup point is 105.8:
// 127 and 120 both lie above it and are ignored, then 100 lies below, so the step from 120 to 100
// crosses it and the fader takes over.
TEST_F(MidiControlTest, AFaderFollowsOnlyOnceItReachesTheValueAndLetsGoWhenItChangesElsewhere) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    StripModel* strip = m.strips()[0];
    strip->setGainDb(0); // the fader's position: 60 / 72 of the way, CC 105.8
    ASSERT_TRUE(midi.map(source("cc 7"), target("strip 0 gain")));

    midi.receive({cc(7, 127)});
    EXPECT_EQ(strip->gainDb(), 0.0f) << "far from the value: nothing moves";
    midi.receive({cc(7, 120)});
    EXPECT_EQ(strip->gainDb(), 0.0f);
    midi.receive({cc(7, 100)}); // crossed on its way down
    // On pickup the strip takes the control's own position, about -3.3 dB, and not the 0 dB that
    // was crossed.
    EXPECT_NEAR(strip->gainDb(), -60 + 72 * 100 / 127.0f, 0.01);
    midi.receive({cc(7, 127)});
    EXPECT_FLOAT_EQ(strip->gainDb(), 12) << "127 is the fader's top";
    midi.receive({cc(7, 0)});
    EXPECT_FLOAT_EQ(strip->gainDb(), -60) << "0 is its bottom";

    // A scene (or the window) moves the value: the control lets go of it.
    strip->setGainDb(-20); // CC 70.6
    // The last position was 0, and 10 and 40 are still below 70.6, so neither may write. The step
    // from 40 to 80 crosses the value, and the gain becomes about -14.6 dB.
    midi.receive({cc(7, 10)});
    EXPECT_EQ(strip->gainDb(), -20.0f) << "no jump to where the control happens to be";
    midi.receive({cc(7, 40)});
    EXPECT_EQ(strip->gainDb(), -20.0f);
    midi.receive({cc(7, 80)});
    EXPECT_NEAR(strip->gainDb(), -60 + 72 * 80 / 127.0f, 0.01) << "picked up once crossed";
}

// The limiter's switch on a note, its ceiling on a controller, into the engine.
TEST_F(MidiControlTest, ANoteSwitchesABusLimiterAndAControllerSetsItsCeiling) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    BusModel* bus = m.buses()[0];
    ASSERT_TRUE(midi.map(source("note 40"), target("bus A1 limiter")));
    ASSERT_TRUE(midi.map(source("cc 21"), target("bus A1 ceiling")));
    midi.receive({noteOn(40)});
    EXPECT_TRUE(bus->limiter());
    // The switch is read from the engine's atomic as well, since a change that stopped at the
    // BusModel would leave the sound as it was.
    EXPECT_EQ(m.engine()->buses[0].limiter.on.load(), 1);
    // -1 dB sits at 11 / 12 of the range, CC 116.4: the control picks it up there.
    midi.receive({cc(21, 116), cc(21, 117)});
    midi.receive({cc(21, 0)});
    EXPECT_FLOAT_EQ(bus->ceilingDb(), -12) << "0 is the range's bottom";
    EXPECT_EQ(m.engine()->buses[0].limiter.ceiling_db.load(), -12.0f);
    midi.receive({cc(21, 127)});
    EXPECT_FLOAT_EQ(bus->ceilingDb(), 0);
    // A press toggles and a release does nothing, so the off and on pair changes the switch once,
    // from on to off.
    midi.receive({noteOff(40), noteOn(40)});
    EXPECT_FALSE(bus->limiter());
    EXPECT_EQ(m.engine()->buses[0].limiter.on.load(), 0);
}

TEST_F(MidiControlTest, AFloodIsOneWritePerTargetAndButtonsActOnEveryPress) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    StripModel* strip = m.strips()[1];
    // Buses are ordered A1, A2, A3, B1, B2, so index 3 is B1. The same order holds for routes,
    // which is why "strip 1 B2" is read back below as routes()[4].
    BusModel* bus = m.buses()[3];
    // Pan -1 is the position of controller value 0, where the sweep starts, so the control is
    // picked up by the first event. With another value the sweep would first have to cross it.
    strip->setPan(-1);
    ASSERT_TRUE(midi.map(source("cc 10"), target("strip 1 pan")));
    ASSERT_TRUE(midi.map(source("note 36"), target("strip 1 mute")));
    ASSERT_TRUE(midi.map(source("cc 64 channel 2"), target("bus B1 mute")));
    ASSERT_TRUE(midi.map(source("note 37"), target("strip 1 B2")));

    // Created after setPan(-1), so it counts only what the batch writes.
    ChangeSpy pans(strip, Param::Id::pan);
    std::vector<midi::Event> sweep;
    // Integer division spreads 300 events over the values 0 to 127: i = 0 gives 0, i = 299 gives
    // 127, and neighbours often repeat. Only the last position matters for the expected pan of 1.
    for (int i = 0; i < 300; ++i) sweep.push_back(cc(10, uint8_t(i * 127 / 299)));
    sweep.push_back(noteOn(36));
    sweep.push_back(noteOff(36));
    sweep.push_back(noteOn(36, 0)); // velocity 0: a release
    sweep.push_back(noteOn(36));
    sweep.push_back(noteOn(37));
    // Of 127, 0, 127, 127, 0 only the first and third count as presses. The fourth repeats a held
    // button, and counting it would make three toggles and leave the bus muted.
    for (uint8_t v : {127, 0, 127, 127, 0}) sweep.push_back(cc(64, v, 1));
    midi.receive(sweep);
    EXPECT_EQ(pans.count(), 1) << "300 positions in one tick write once";
    EXPECT_FLOAT_EQ(strip->pan(), 1);
    EXPECT_FALSE(strip->mute()) << "pressed twice";
    EXPECT_TRUE(strip->routes()[4]);
    EXPECT_FALSE(bus->mute()) << "a controller button presses on going up only: twice";

    // A note cannot drive a knob; a 14-bit pair moves in fine steps.
    EXPECT_FALSE(midi.map(source("note 40"), target("strip 1 gain")));
    ASSERT_TRUE(midi.map(source("cc 1"), target("bus A1 gain")));
    // -60 dB is position 0, so the first pair, 0 and 0, meets the value and the control is picked
    // up before the fine steps are checked.
    m.buses()[0]->setGainDb(-60);
    midi.receive({cc(1, 0), cc(33, 0)});
    // The coarse half comes first and its partner, 32 higher, follows at once: (64 << 7) | 64 is
    // 8256 of 16383, about -23.72 dB. Read as 7 bits, 64 of 127 would give -23.72 dB as well, so
    // it is the tight tolerance that tells them apart.
    midi.receive({cc(1, 64), cc(33, 64)});
    EXPECT_NEAR(m.buses()[0]->gainDb(), -60 + 72 * float((64 << 7) | 64) / 16383, 1e-3);
    midi.receive({cc(1, 127), cc(33, 127)});
    EXPECT_FLOAT_EQ(m.buses()[0]->gainDb(), 12);
    // Feedback in pairs to the controller that sends them, and not echoed.
    const std::vector<uint8_t> before = midi.feedback();
    // This first feedback also carries the states of the other mappings, so the list is walked in
    // steps of three bytes, one message each, and only controllers 1 and 33 on channel 1 are ruled
    // out.
    for (size_t i = 0; i + 2 < before.size(); i += 3)
        EXPECT_FALSE(before[i] == 0xB0 && (before[i + 1] == 1 || before[i + 1] == 33)) << "no echo";
    // Half of 16383 is 8191.5, which rounds up to 8192, or 64 << 7: the coarse byte is 64 and the
    // fine byte 0.
    m.buses()[0]->setGainDb(-24); // the middle: 8192 of 16383
    EXPECT_EQ(midi.feedback(), (std::vector<uint8_t>{0xB0, 1, 64, 0xB0, 33, 0}));
}

// Many desks put buttons on controllers 32-63 (a nanoKONTROL2's solo row is
// 32-39 above faders 0-7): only straight after its partner is one of them
// the fine half of a pair.
TEST_F(MidiControlTest, AButtonAboveAFaderIsNotItsFineHalf) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    StripModel* strip = m.strips()[0];
    // 12 dB is the top of the range, so the first event, 127, is already at the value and the
    // fader is picked up.
    strip->setGainDb(12);
    ASSERT_TRUE(midi.map(source("cc 0"), target("strip 0 gain")));
    // The result is dropped on purpose: it takes the first values out of the way, so that the
    // comparison below sees only the later change.
    midi.feedback();
    midi.receive({cc(0, 127)});
    midi.receive({cc(32, 127)}); // the solo button above, unmapped
    // Taken as a fine half, this 0 would make the position 127 << 7, or 16256 of 16383, and pull
    // the gain down to about 11.44 dB.
    midi.receive({cc(32, 0)});
    EXPECT_EQ(strip->gainDb(), 12) << "the button does not move the fader";
    strip->setGainDb(0);
    // 0 dB is position 105.8, rounded to 106. A controller taken for a 14-bit one would be sent
    // two messages here, the second one to the button on 32.
    EXPECT_EQ(midi.feedback(), (std::vector<uint8_t>{0xB0, 0, 106})) << "sent as 7 bits";
    // 105 and 127 lie on either side of 105.8, so the fader is picked up again after the change
    // from elsewhere. Reaching exactly 12 shows that 127 is still scaled by 127 and not as a
    // coarse half.
    midi.receive({cc(0, 105), cc(0, 127)});
    EXPECT_EQ(strip->gainDb(), 12) << "its top is still the top";

    midi.learn(target("strip 0 solo"));
    midi.receive({cc(32, 127)});
    ASSERT_TRUE(midi.mappingFor(target("strip 0 solo")));
    EXPECT_EQ(midi.mappingFor(target("strip 0 solo"))->source, source("cc 32"));
    // The 0 releases the button that was pressed while learning, so the next 127 counts as a new
    // press. It comes straight after cc 0, just as a fine half would, but the mapping on cc 32
    // wins. The learning press did not toggle, so this single press leaves solo on.
    midi.receive({cc(32, 0), cc(0, 100), cc(32, 127)});
    EXPECT_TRUE(strip->solo()) << "mapped, it is a button even straight after its partner";
}

TEST_F(MidiControlTest, TheRecorderAndScenesAreButtons) {
    MixerModel& m = makeModel(true);
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    // The recording started below goes into this folder, which is deleted when the test ends, and
    // not into the person's own.
    QTemporaryDir folder;
    m.setRecordFolder(folder.path());
    MidiControl& midi = *m.midi();
    QStringList loaded;
    // Scenes are loaded through a callback, so the test can note the names without having any
    // scene. The name must arrive with its accents and capitals, once for each press and not for
    // the release.
    midi.setSceneLoader([&](const QString& name) { loaded << name; });
    ASSERT_TRUE(midi.map(source("note 50"), target("scene Élő adás")));
    ASSERT_TRUE(midi.map(source("note 51"), target("record")));
    midi.receive({noteOn(50), noteOff(50), noteOn(50)});
    EXPECT_EQ(loaded, QStringList({"Élő adás", "Élő adás"}));
    midi.receive({noteOn(51)});
    EXPECT_TRUE(m.isRecording());
    // The list holds only the recorder's message: the scene button on note 50 has no state to show
    // and sends nothing.
    EXPECT_EQ(midi.feedback(), (std::vector<uint8_t>{0x90, 51, 127})) << "its LED lights";
    midi.receive({noteOff(51), noteOn(51)});
    EXPECT_FALSE(m.isRecording());
}

TEST_F(MidiControlTest, LearningBindsTheNextControlAndReplacesWhatItWasBoundTo) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    // Watches from before the first map(), because the count at the end includes it.
    QSignalSpy saved(&midi, &MidiControl::settingsChanged);
    ASSERT_TRUE(midi.map(source("cc 20"), target("strip 0 low")));
    midi.learn(target("strip 2 gain"));
    midi.receive({noteOn(60)}); // a note has no position: still learning
    EXPECT_TRUE(midi.learning());
    // Both events are in one batch. cc 20 ends the learning, so cc 21 must bind nothing. A source
    // drives one target at a time, so the older mapping to "strip 0 low" goes away and one mapping
    // is left.
    midi.receive({cc(20, 5), cc(21, 9)});
    EXPECT_FALSE(midi.learning());
    ASSERT_EQ(midi.settings().mappings.size(), 1u) << "cc 20 moved to the new target";
    EXPECT_EQ(midi.mappingFor(target("strip 2 gain"))->source, source("cc 20"))
        << "only the first control after learn binds";
    EXPECT_FALSE(midi.mappingFor(target("strip 0 low")));

    midi.learn(target("strip 2 mute"));
    midi.receive({noteOn(61)});
    EXPECT_EQ(midi.mappingFor(target("strip 2 mute"))->source, source("note 61"));
    EXPECT_FALSE(m.strips()[2]->mute()) << "the learning press itself does not toggle";
    // The result tells whether there was a mapping to remove; the second call finds none and must
    // not signal a change.
    EXPECT_TRUE(midi.clear(target("strip 2 mute")));
    EXPECT_FALSE(midi.clear(target("strip 2 mute")));
    EXPECT_EQ(saved.count(), 4)
        << "one map, two learned, one clear; clearing nothing saves nothing";
}

TEST_F(MidiControlTest, FeedbackSendsWhatChangedButNotWhatTheControllerSent) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    m.strips()[0]->setGainDb(12);
    m.strips()[0]->setMute(false);
    ASSERT_TRUE(midi.map(source("cc 7 channel 3"), target("strip 0 gain")));
    ASSERT_TRUE(midi.map(source("note 36"), target("strip 0 mute")));
    // The first call sends every mapped value, in the order of the mappings. 12 dB is position 127
    // on 0xB2, which is a controller message on channel 3. A switch that is off is sent as a
    // note-on with velocity 0.
    EXPECT_EQ(midi.feedback(), (std::vector<uint8_t>{0xB2, 7, 127, 0x90, 36, 0}));
    EXPECT_EQ(midi.feedback(), std::vector<uint8_t>{}) << "nothing changed";

    m.strips()[0]->setGainDb(-60); // a scene load, the remote control
    m.strips()[0]->setMute(true);
    EXPECT_EQ(midi.feedback(), (std::vector<uint8_t>{0xB2, 7, 0, 0x90, 36, 127}));

    midi.receive({cc(7, 1, 2), cc(7, 30, 2)});
    EXPECT_EQ(midi.feedback(), std::vector<uint8_t>{}) << "no echo of the controller's own move";
    // Forgets what was sent before, so the next feedback holds both mappings again, two messages
    // of three bytes, although nothing has changed.
    midi.resendAll();
    EXPECT_EQ(midi.feedback().size(), 6u);
}

TEST_F(MidiControlTest, MappingsAreSavedButNeverPartOfAScene) {
    MixerModel& m = model();
    MidiControl& midi = *m.midi();
    midi.setControllers({QStringLiteral("nanoKONTROL2 MIDI 1")});
    ASSERT_TRUE(midi.map(source("cc 7"), target("strip 0 gain")));
    const MixerState saved = m.currentState();
    ASSERT_TRUE(saved.midi);
    // Takes the mappings through the document and back over a fallback. The controllers' names are
    // part of the compared settings too.
    const MixerStateReading read = readMixerState(*encodeMixerState(saved), m.defaultState());
    EXPECT_TRUE(read.clean()) << read.repaired.join(", ").toStdString();
    EXPECT_EQ(read.state.midi, saved.midi);

    SceneBook book(m);
    book.save(QStringLiteral("Alap"));
    // The scene was saved while cc 7 was mapped. Emptying the settings and mapping cc 8 gives the
    // load something it could wrongly replace.
    midi.setSettings({});
    ASSERT_TRUE(midi.map(source("cc 8"), target("strip 1 gain")));
    book.load(QStringLiteral("Alap"));
    EXPECT_TRUE(midi.mappingFor(target("strip 1 gain"))) << "a scene leaves the mappings alone";
    m.resetToDefaults();
    EXPECT_TRUE(midi.mappingFor(target("strip 1 gain"))) << "so do the defaults";
    // Unlike a scene or the defaults, a full restore of a state that has MIDI settings replaces
    // the present ones, both mappings and controllers.
    m.restore(saved);
    EXPECT_EQ(midi.settings(), *saved.midi) << "the saved state brings its own";
}

TEST_F(MidiControlTest, ASceneButtonLoadsItsSceneAfterARestart) {
    // The two spaces matter: a name put together again from the words of a text would have one and
    // would not match the saved scene. The mapping below is therefore built from its fields and
    // not parsed by target().
    const QString name = QStringLiteral("Élő  adás");
    {
        MixerModel& m = makeModel(false);
        m.strips()[2]->setGainDb(-20);
        SceneBook(m).save(name);
        ASSERT_TRUE(m.midi()->map(source("note 50"), {MidiTarget::Scope::scene, 0, {}, name}));
        ASSERT_TRUE(m.saveNow());
    }
    MixerModel& m = makeModel(false);
    // Away from the saved -20, so that only the scene can bring that value back.
    m.strips()[2]->setGainDb(0);
    SceneBook book(m);
    // A scene that cannot be loaded throws inside the callback. Keeping the message lets the test
    // report the reason after receive() has returned.
    std::optional<QString> refused;
    m.midi()->setSceneLoader([&](const QString& scene) {
        try {
            book.load(scene);
        } catch (const SceneError& e) {
            refused = e.message();
        }
    });
    m.midi()->receive({noteOn(50)});
    EXPECT_FALSE(refused) << refused->toStdString();
    EXPECT_EQ(m.strips()[2]->gainDb(), -20);
}

// Through the audio system's MIDI port, as a controller plugged in would be.
TEST_F(MidiControlTest, AControllerLinkedByNameDrivesTheMixerAndHearsItBack) {
    hal::NullMidiPort& port = null().midi();
    port.addController(QStringLiteral("nanoKONTROL2"));
    port.addController(QStringLiteral("Other Keys"));
    MixerModel& m = makeModel(true);
    MidiControl& midi = *m.midi();
    StripModel* strip = m.strips()[0];
    // -60 dB is position 0, so the first value injected below picks the fader up, and the first
    // feedback is known to be 0.
    strip->setGainDb(-60);
    // A name that is not plugged in may be in the list: it stays in the settings and is simply not
    // linked.
    midi.setControllers({QStringLiteral("nanoKONTROL2"), QStringLiteral("Not Plugged")});
    EXPECT_EQ(port.linkedNow(), QStringList({"nanoKONTROL2"}));
    ASSERT_TRUE(midi.map(source("cc 7"), target("strip 0 gain")));
    ASSERT_TRUE(midi.map(source("note 36"), target("strip 0 mute")));
    std::vector<uint8_t> sent;
    // takeSent() empties the port, and a message may be spread over several polls, so the bytes
    // are collected in sent until there are enough. Clear sent before each step, or the bytes of
    // the step before are counted again.
    const auto sentAtLeast = [&](size_t n) {
        return waitFor([&] {
            const std::vector<uint8_t> more = port.takeSent();
            sent.insert(sent.end(), more.begin(), more.end());
            return sent.size() >= n;
        });
    };
    EXPECT_TRUE(sentAtLeast(6));
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xB0, 7, 0, 0x90, 36, 0})) << "mapped: its values";

    // One status byte serves three value pairs, 0, 64 and 127. A reader that wanted a status byte
    // for each message would stop at the first and leave the gain at -60.
    port.inject(QStringLiteral("nanoKONTROL2"), {0xB0, 7, 0, 7, 64, 7, 127}); // running status
    EXPECT_TRUE(waitFor([&] { return strip->gainDb() == 12; }));
    port.inject(QStringLiteral("Other Keys"), {0xB0, 7, 0});
    port.inject(QStringLiteral("nanoKONTROL2"), {0x90, 36, 100, 0x90, 36, 0});
    // The mute also marks the point at which the other controller's fader, injected before it,
    // would have been heard. Only then does the unchanged gain mean something.
    EXPECT_TRUE(waitFor([&] { return strip->mute(); }));
    EXPECT_EQ(strip->gainDb(), 12) << "an unlinked controller is not heard";

    // The button's LED shows the new state; the fader's own move is not echoed,
    // a change from elsewhere is.
    sent.clear();
    EXPECT_TRUE(sentAtLeast(3));
    strip->setGainDb(-60);
    EXPECT_TRUE(sentAtLeast(6));
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x90, 36, 127, 0xB0, 7, 0}));

    // Feedback that finds the queue full is sent once there is room.
    while (port.toSend().push({0xB0, 1, 1})) {
    }
    strip->setGainDb(12);
    // Runs while the queue is still full, so the feedback finds no room. takeSent() then throws
    // away the filler, and what follows can only be the repeated feedback.
    m.pollMidi();
    port.takeSent();
    sent.clear();
    EXPECT_TRUE(sentAtLeast(6));
    // The mute did not change, yet it is sent too: after a send that found no room every mapped
    // value is sent again.
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xB0, 7, 127, 0x90, 36, 127}));
    strip->setGainDb(-60);
    sent.clear();
    // Back to normal after the repeat: one changed value is enough to be sent.
    EXPECT_TRUE(sentAtLeast(3));

    // Unplugged and plugged again: linked by its name, sent every value.
    port.removeController(QStringLiteral("nanoKONTROL2"));
    port.addController(QStringLiteral("nanoKONTROL2"));
    EXPECT_EQ(port.linkedNow(), QStringList({"nanoKONTROL2"}));
    sent.clear();
    EXPECT_TRUE(sentAtLeast(6));
    // The controller comes back without knowing any state, so it is sent both values although
    // neither has changed since the last feedback.
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xB0, 7, 0, 0x90, 36, 127}));
}

// The port wakes the model when MIDI arrives: the first events since a meter
// pass are taken in at once, the rest of a sweep waits for the next pass.
TEST_F(MidiControlTest, TheFirstEventsSinceAPassAreTakenInAtOnce) {
    hal::NullMidiPort& port = null().midi();
    port.addController(QStringLiteral("nanoKONTROL2"));
    MixerModel& m = makeModel(true);
    auto* timer = m.findChild<QTimer*>(QStringLiteral("meterTimer"));
    ASSERT_NE(timer, nullptr);
    // With the timer running, a pass could fall between two steps and take in the events that are
    // meant to wait.
    timer->stop(); // passes only where this test runs them
    // Starts from a known point: a pass has just run, so the next arrival is the first since then.
    m.pollMeters();
    MidiControl& midi = *m.midi();
    StripModel* strip = m.strips()[0];
    strip->setGainDb(-60);
    midi.setControllers({QStringLiteral("nanoKONTROL2")});
    ASSERT_TRUE(midi.map(source("cc 7"), target("strip 0 gain")));
    ASSERT_TRUE(midi.map(source("note 36"), target("strip 0 mute")));
    const auto fader = [&](uint8_t v) {
        port.inject(QStringLiteral("nanoKONTROL2"), {0xB0, 7, v});
    };

    fader(0);
    fader(127); // one wake for both: a batch
    // The wake is delivered through the event loop. Both fader events were injected before it
    // runs: 0 picks the fader up at -60 and 127 takes it to 12.
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->gainDb(), 12) << "taken in without a meter pass";
    fader(0);
    port.inject(QStringLiteral("nanoKONTROL2"), {0x90, 36, 100});
    // The wake since the last pass is already used up, so running the event loop changes nothing
    // and the events stay queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->gainDb(), 12) << "the rest of a sweep waits for the pass";
    EXPECT_FALSE(strip->mute());
    // The pass takes in everything that waited, in order, and allows the next arrival to wake the
    // model again.
    m.pollMeters();
    EXPECT_EQ(strip->gainDb(), -60);
    EXPECT_TRUE(strip->mute());
    fader(127);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->gainDb(), 12) << "after a pass, at once again";
}

// A scene's name is any text; a button must load that very scene after a
// restart.
TEST(MidiStateTest, SceneNamesSurviveExactly) {
    // Each name would break some shortcut in storing it: collapsed or trimmed spaces, unescaped
    // quotes, backslashes and line ends, or a text that is itself a target, the keyword or JSON.
    const QString names[] = {
        QStringLiteral("Élő  adás"), QStringLiteral("  szélén szóköz  "),
        QStringLiteral("tab\there"), QStringLiteral("\"idézet\" és \\ jel"),
        QStringLiteral("sor\nvége"), QStringLiteral("strip 0 gain"),
        QStringLiteral("scene"),     QStringLiteral("{\"a\": [1]}"),
    };
    MixerState state;
    // The settings are optional and empty in a new state, so they must be set before mappings can
    // be added. Each mapping gets its own note, 36 + i, because a source may be used only once.
    state.midi = MidiSettings{};
    for (int i = 0; i < int(std::size(names)); ++i)
        state.midi->mappings.push_back(
            {{MidiSource::Kind::note, 0, 36 + i}, {MidiTarget::Scope::scene, 0, {}, names[i]}});
    const MixerStateReading r = readMixerState(*encodeMixerState(state), MixerState{});
    EXPECT_TRUE(r.clean()) << r.repaired.join(", ").toStdString();
    ASSERT_TRUE(r.state.midi);
    ASSERT_EQ(r.state.midi->mappings.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(r.state.midi->mappings[i].target.scene, names[i]);

    // Documents from before: the scene in the words of the target. A scene
    // given beside them that is no name is a bad mapping.
    const MixerStateReading old = readMixerState(
        QByteArray(R"({"strips": [], "buses": [], "sampleRate": 48000, "bufferFrames": 512,
            "recordSource": 0, "recordFormat": "wav24",
            "midi": {"controllers": [], "mappings": [
                {"source": "note 36", "target": "scene Élő adás"},
                {"source": "note 37", "target": "scene x", "scene": 5},
                {"source": "note 38", "target": "scene x", "scene": ""}]}})"),
        MixerState{});
    ASSERT_TRUE(old.state.midi);
    // Only the first is kept. A "scene" member, once present, must be a usable name: for 5 and for
    // the empty text the words of the target are not used instead.
    ASSERT_EQ(old.state.midi->mappings.size(), 1u);
    EXPECT_EQ(old.state.midi->mappings[0].target.scene, QStringLiteral("Élő adás"));
    EXPECT_EQ(old.repaired, QStringList({"midi.mappings[1]", "midi.mappings[2]"}));
}

// Each bad entry is dropped alone and noted by its index in the document: a controller that is no
// text or comes twice, cc 300, a note on a gain, a second source for a target already mapped, and
// strip 9.
TEST(MidiStateTest, BadMappingsAreLeftOutOneByOne) {
    const QByteArray document = R"({"strips": [], "buses": [], "sampleRate": 48000,
        "bufferFrames": 512, "recordSource": 0, "recordFormat": "wav24",
        "midi": {"controllers": ["Launch Control", 5, "Launch Control"],
                 "mappings": [{"source": "cc 7", "target": "strip 0 gain"},
                              {"source": "cc 300", "target": "strip 1 gain"},
                              {"source": "note 5", "target": "strip 1 gain"},
                              {"source": "cc 8", "target": "strip 0 gain"},
                              {"source": "cc 9", "target": "strip 9 gain"},
                              {"source": "note 5", "target": "strip 1 mute"}]}})";
    const MixerStateReading r = readMixerState(document, MixerState{});
    ASSERT_TRUE(r.state.midi);
    EXPECT_EQ(r.state.midi->controllers, QStringList({"Launch Control"}));
    // Note 5 is used twice in the document, but its first use was refused, so it does not block
    // the second. The kept list closes up, while the noted indexes still count the document's
    // entries.
    ASSERT_EQ(r.state.midi->mappings.size(), 2u);
    EXPECT_EQ(r.state.midi->mappings[0].target.text(), "strip 0 gain");
    EXPECT_EQ(r.state.midi->mappings[1].target.text(), "strip 1 mute");
    EXPECT_EQ(r.repaired,
              QStringList({"midi.controllers[1]", "midi.controllers[2]", "midi.mappings[1]",
                           "midi.mappings[2]", "midi.mappings[3]", "midi.mappings[4]"}));
    // A document from before MIDI: none, and nothing to repair.
    const MixerStateReading old = readMixerState(
        QByteArray(R"({"strips": [], "buses": [], "sampleRate": 48000, "bufferFrames": 512,
                       "recordSource": 0, "recordFormat": "wav24"})"),
        MixerState{});
    EXPECT_TRUE(old.clean());
    // Missing settings stay empty and are not turned into an empty list, so a reader can tell
    // "nothing said about MIDI" from "no mappings".
    EXPECT_FALSE(old.state.midi);
}

} // namespace
