// The saved document: exact round trips, rejected documents, every value
// checked at start-up, saves that fail, saves during endless changes, the
// move out of the preferences, defaults for the devices present, partial
// restores and the reset to defaults.
#include "engine/kr_state.h"
#include "media/recorder.h"
#include "tests/media/file_size_limit.h"
#include "tests/model/distinct_state.h"
#include "tests/model/model_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

namespace {

class MixerStateTest : public ModelTest {
protected:
    // A document as the program itself writes it, for tests to edit. The model is a temporary one,
    // so the fixture's own is not touched. Its values are finite, which the dereference of
    // encodeMixerState() relies on.
    static QJsonObject validDocument() {
        MixerModel m(false);
        return QJsonDocument::fromJson(*encodeMixerState(m.currentState())).object();
    }
};

// Every field of every strip and bus holds its own value, so a field written
// from its neighbour anywhere on the way (record, document, objects, engine)
// cannot come back equal.
TEST_F(MixerStateTest, CurrentStateRoundTripsExactly) {
    MixerModel& m = makeModel(false);
    const MixerState distinct = distinct::state(0);
    // Restoring a state that differs everywhere first means that a field which the second restore
    // skipped would keep the wrong value and show up.
    m.restore(distinct::state(1));
    m.restore(distinct);
    EXPECT_EQ(m.currentState(), distinct);
    distinct::expectEngineHolds(m.engine(), distinct);

    // Values that are hard to write exactly, through the setters.
    StripModel* s = m.strips()[2];
    // Neither this nor one third below can be held exactly in binary, so the document must carry
    // enough digits to give back the same float. The other setters try quotes, a backslash,
    // accents and an absent right channel.
    s->setGainDb(-6.0206f);
    s->setEqHigh(1.0f / 3.0f);
    s->setDeviceUID(QStringLiteral("usb \"mic\" \\ ü"));
    s->setChannelRight(std::nullopt);
    s->setName(QStringLiteral("Ének"));
    m.buses()[4]->setGainDb(-0.3f);

    const MixerState state = m.currentState();
    const std::optional<QByteArray> document = encodeMixerState(state);
    ASSERT_TRUE(document);
    const std::optional<MixerState> back = decodeMixerState(*document);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
    // Only the strip at KR_LOOP_STRIP has a loopback source; on the others the member must stay
    // empty and not become an empty text.
    EXPECT_FALSE(back->strips[2].loopSource);
    EXPECT_EQ(back->strips[KR_LOOP_STRIP].loopSource, QStringLiteral("app:org.ex.Distinct"));
    // Read over a fallback that differs everywhere: every value from the document.
    const MixerStateReading reading = readMixerState(*document, distinct::state(1));
    EXPECT_TRUE(reading.clean());
    EXPECT_EQ(reading.state, state);

    // Restoring it into a model that held other values gives the same state
    // again, in the objects and in the engine.
    MixerModel other(false);
    other.restore(distinct::state(1));
    other.restore(*back);
    EXPECT_EQ(other.currentState(), state);
    distinct::expectEngineHolds(other.engine(), state);

    // Saved, and read by the next start.
    ASSERT_TRUE(m.saveNow());
    // The old model is destroyed before the next one is built, as at a real restart. m and the
    // strip pointer dangle from here on, so the comparison uses the copy in state.
    m_model.reset();
    MixerModel& next = makeModel(false);
    EXPECT_EQ(next.currentState(), state);
    distinct::expectEngineHolds(next.engine(), state);
    // A message at this point would mean that start-up had found something to repair in a document
    // the program wrote itself.
    EXPECT_FALSE(next.message());
}

// Documents written before ducking have none of its keys: they load whole,
// with the rows' defaults; a key on itself or a loop of keys, as only a hand
// edit makes them, is undone and noted.
TEST_F(MixerStateTest, DuckingKeysAreOptionalAndLoopsAreBroken) {
    // Encodes a state with distinct values and lets the edit change each strip, given its index.
    // toArray() and toObject() return copies, so each strip is put back into the list and the list
    // into the document; without that the edit would be lost.
    auto edited = [](const std::function<void(QJsonObject&, int)>& edit) {
        MixerModel m(false);
        MixerState state = distinct::state(0);
        QJsonObject d = *mixerStateObject(state);
        QJsonArray strips = d[QStringLiteral("strips")].toArray();
        for (int i = 0; i < strips.size(); ++i) {
            QJsonObject o = strips[i].toObject();
            edit(o, i);
            strips[i] = o;
        }
        d[QStringLiteral("strips")] = strips;
        return d;
    };
    const QJsonObject old = edited([](QJsonObject& o, int) {
        for (const char* key : {"duckBy", "duckDb", "duckThresholdDb"})
            o.remove(QLatin1String(key));
    });
    const std::optional<MixerState> back = decodeMixerState(old);
    ASSERT_TRUE(back);
    MixerState expected = distinct::state(0);
    // What the missing keys must read as: no ducking key, -12 dB and a threshold of -40 dB.
    // Everything else keeps its distinct value.
    for (StripState& s : expected.strips) {
        s.duckBy.reset();
        s.duckDb = -12;
        s.duckThresholdDb = -40;
    }
    EXPECT_EQ(*back, expected);
    // Keys that are absent are not damage. Nothing is noted even though the fallback here holds
    // other values.
    EXPECT_TRUE(readMixerState(old, distinct::state(1)).clean());

    struct Case {
        const char* name;
        std::function<void(QJsonObject&, int)> edit;
        std::vector<std::optional<int>> keys; // strips 0-6 after reading
        QStringList repaired;
    };
    const std::optional<int> none;
    // In each case one key is dropped and only that strip is noted. Strips go from 0 to 6, so 7 is
    // the first number out of range.
    const Case cases[] = {
        {"itself",
         [](QJsonObject& o, int i) { o[QStringLiteral("duckBy")] = i == 2 ? 2 : QJsonValue(); },
         {none, none, none, none, none, none, none},
         {QStringLiteral("strips[2].duckBy")}},
        {"a loop of three",
         [](QJsonObject& o, int i) {
             // Strips 0, 1 and 2 follow each other in a ring, and 4 hangs on strip 0 without being
             // part of it; -1 stands for no key. Dropping strip 0's key alone opens the ring, so 1
             // to 2, 2 to 0 and 4 to 0 stay.
             const int by[] = {1, 2, 0, -1, 0, -1, -1};
             o[QStringLiteral("duckBy")] = by[i] >= 0 ? QJsonValue(by[i]) : QJsonValue();
         },
         {none, 2, 0, none, 0, none, none},
         {QStringLiteral("strips[0].duckBy")}},
        {"out of range",
         [](QJsonObject& o, int i) { o[QStringLiteral("duckBy")] = i == 1 ? 7 : QJsonValue(); },
         {none, none, none, none, none, none, none},
         {QStringLiteral("strips[1].duckBy")}},
    };
    for (const Case& c : cases) {
        const MixerStateReading read = readMixerState(edited(c.edit), distinct::state(1));
        std::vector<std::optional<int>> keys;
        for (const StripState& s : read.state.strips) keys.push_back(s.duckBy);
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(read.repaired, c.repaired) << c.name;
    }
}

TEST_F(MixerStateTest, NonFiniteValuesAreNotEncoded) {
    MixerModel& m = makeModel(false);
    // The setter takes infinity as it is, but JSON has no way to write it, so the encoder returns
    // nothing for the whole state.
    m.strips()[0]->setGainDb(INFINITY);
    EXPECT_FALSE(encodeMixerState(m.currentState()));
    // The save stores nothing then, and says so.
    EXPECT_FALSE(m.saveNow());
    // Nothing was stored at all: a failed encoding must not leave an empty or partial document for
    // the next start.
    EXPECT_FALSE(loadStoredMixerState());
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith(QStringLiteral("A beállítások mentése nem sikerült")));
}

TEST_F(MixerStateTest, MalformedDocumentsAreRejectedAsAWhole) {
    using Edit = std::function<void(QJsonObject&)>;
    // Sets one member of one strip, or removes it when the value is Undefined. Null is different:
    // it is written into the document, and the optional members accept it.
    auto strip = [](QJsonObject& d, int i, const char* key, const QJsonValue& v) {
        QJsonArray strips = d[QStringLiteral("strips")].toArray();
        QJsonObject s = strips[i].toObject();
        if (v.isUndefined())
            s.remove(QLatin1String(key));
        else
            s[QLatin1String(key)] = v;
        strips[i] = s;
        d[QStringLiteral("strips")] = strips;
    };
    // decodeMixerState() is the strict reader: one member missing or of the wrong type and there
    // is no state. readMixerState(), used at start-up, keeps what it can and notes the rest.
    const std::vector<std::pair<const char*, Edit>> rejected = {
        {"unknown format", [](QJsonObject& d) { d[QStringLiteral("recordFormat")] = "flac"; }},
        {"missing strips", [](QJsonObject& d) { d.remove(QStringLiteral("strips")); }},
        {"null sample rate",
         [](QJsonObject& d) { d[QStringLiteral("sampleRate")] = QJsonValue(); }},
        {"text sample rate", [](QJsonObject& d) { d[QStringLiteral("sampleRate")] = "48000"; }},
        {"fractional buffer", [](QJsonObject& d) { d[QStringLiteral("bufferFrames")] = 512.5; }},
        {"bool record source", [](QJsonObject& d) { d[QStringLiteral("recordSource")] = true; }},
        {"strip without gain",
         [&](QJsonObject& d) { strip(d, 1, "gainDb", QJsonValue::Undefined); }},
        {"number route",
         [&](QJsonObject& d) {
             strip(d, 0, "routes", QJsonArray{true, 1});
         }},
        {"number device", [&](QJsonObject& d) { strip(d, 0, "deviceUID", 5); }},
        {"number bus path", [&](QJsonObject& d) { strip(d, 0, "deviceBusPath", 5); }},
        {"bus not an object", [](QJsonObject& d) { d[QStringLiteral("buses")] = QJsonArray{1}; }},
    };
    for (const auto& [name, edit] : rejected) {
        // A new document for each row, so that the refusal can only come from that row's edit.
        QJsonObject d = validDocument();
        edit(d);
        EXPECT_FALSE(decodeMixerState(QJsonDocument(d).toJson())) << name;
    }
    EXPECT_FALSE(decodeMixerState("{\"strips\": [")) << "broken JSON";
    EXPECT_FALSE(decodeMixerState("[]")) << "not an object";

    // Optional members may be null, and routes of any length decode.
    QJsonObject d = validDocument();
    strip(d, 0, "deviceUID", QJsonValue());
    strip(d, 0, "channelRight", QJsonValue());
    // Four routes for five buses: the one not given reads as false, as the comparison below
    // expects. A short list is accepted, while a list with a number in it is refused above.
    strip(d, 1, "routes", QJsonArray{true, true, true, true});
    d[QStringLiteral("recordFolder")] = QJsonValue();
    const std::optional<MixerState> state = decodeMixerState(QJsonDocument(d).toJson());
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->strips[0].deviceUID);
    EXPECT_FALSE(state->strips[0].channelRight);
    EXPECT_EQ(state->strips[1].routes, (QList<bool>{true, true, true, true, false}));
    EXPECT_FALSE(state->recordFolder);
    // A document from before the device's port and serial were kept.
    EXPECT_FALSE(
        d[QStringLiteral("strips")][0].toObject().contains(QStringLiteral("deviceSerial")));
    EXPECT_EQ(state->strips[0].deviceHardware, DeviceHardware{});

    // Read at start, a mistyped one is unknown, never the fallback's: that
    // names another device's port.
    strip(d, 0, "deviceBusPath", 5);
    strip(d, 0, "deviceSerial", "Mic_7");
    // The fallback holds hardware values of its own. The path must come back empty and be listed
    // as unreadable, while the serial beside it is taken from the document.
    const MixerStateReading reading = readMixerState(QJsonDocument(d).toJson(), distinct::state(1));
    EXPECT_EQ(reading.unreadable, QStringList{QStringLiteral("strips[0].deviceBusPath")});
    EXPECT_EQ(reading.state.strips[0].deviceHardware,
              (DeviceHardware{std::nullopt, QStringLiteral("Mic_7")}));
}

// Each row edits a valid document whose strip 1 is named "Gitár", strip 2
// sits at -6 dB and which records bus B1 at 96 kHz; start-up restores it.
// A value that cannot be taken as it is costs only itself, leaves a copy of
// the document beside the settings and is told once.
TEST_F(MixerStateTest, StartUpChecksEverySavedValue) {
    // Built once and copied for each row. The edits work on values that differ from the defaults,
    // so a value that survives can be told from one that was reset.
    const QJsonObject base = [] {
        MixerModel m(false);
        m.strips()[1]->setName(QStringLiteral("Gitár"));
        m.strips()[2]->setGainDb(-6);
        m.setSampleRate(96000);
        m.setRecordSource(3);
        return QJsonDocument::fromJson(*encodeMixerState(m.currentState())).object();
    }();
    // Returns the edit as a function that holds its arguments by value, because it runs only
    // later, in the loop over the rows. Rows that change several members call such functions
    // directly on the document.
    const auto inStrip = [](int i, const char* key, QJsonValue v) {
        return [=](QJsonObject& d) {
            QJsonArray strips = d[QStringLiteral("strips")].toArray();
            QJsonObject s = strips[i].toObject();
            s[QLatin1String(key)] = v;
            strips[i] = s;
            d[QStringLiteral("strips")] = strips;
        };
    };
    const auto inBus = [](int b, const char* key, QJsonValue v) {
        return [=](QJsonObject& d) {
            QJsonArray buses = d[QStringLiteral("buses")].toArray();
            QJsonObject o = buses[b].toObject();
            o[QLatin1String(key)] = v;
            buses[b] = o;
            d[QStringLiteral("buses")] = buses;
        };
    };
    const auto top = [](const char* key, QJsonValue v) {
        return [=](QJsonObject& d) { d[QLatin1String(key)] = v; };
    };
    // Holds escape, bell and newline characters. Those are removed and the printable rest stays,
    // so the name expected below is "[2J]0;pwnedÉnek".
    const QString escape = QStringLiteral("\x1b[2J\x1b]0;pwned\x07Ének\n");
    // Builds a list of any JSON values, so that wrong types can be put in, and fills it up with
    // true to padTo entries for the overlong case.
    const auto routes = [](std::initializer_list<QJsonValue> values, qsizetype padTo = 0) {
        QJsonArray list;
        for (const QJsonValue& v : values) list.append(v);
        while (list.size() < padTo) list.append(true);
        return list;
    };

    // Rows with kept false expect neither a copy nor a message. Such a document may still hold
    // something odd, as long as reading it loses nothing that needs telling.
    struct Row {
        const char* what;
        std::function<void(QJsonObject&)> edit; // none: the document is cut short
        std::function<void(MixerModel&)> expect;
        bool kept;           // a copy of the document is kept and the person told
        const char* message; // part of the message when kept
    };
    const std::vector<Row> rows = {
        {"untouched", [](QJsonObject&) {},
         [](MixerModel& m) {
             EXPECT_EQ(m.strips()[2]->gainDb(), -6);
             EXPECT_EQ(m.sampleRate(), 96000);
             EXPECT_EQ(m.recordSource(), 3);
         },
         false, nullptr},
        {"gain beyond a float", inStrip(2, "gainDb", 1e39),
         [](MixerModel& m) { EXPECT_EQ(m.strips()[2]->gainDb(), 0); }, true, "strips[2].gainDb"},
        {"gains beyond the faders",
         [&](QJsonObject& d) {
             inStrip(2, "gainDb", 500)(d);
             inBus(4, "gainDb", -1000)(d);
         },
         [](MixerModel& m) {
             // A finite gain past the fader's end is moved to that end: 500 becomes 12 and -1000
             // becomes -60. The row before differs, as 1e39 does not fit a float at all and gives
             // the default 0.
             EXPECT_EQ(m.strips()[2]->gainDb(), 12);
             EXPECT_EQ(m.buses()[4]->gainDb(), -60);
             EXPECT_EQ(m.engine()->strips[2].gain_db.load(), 12);
         },
         true, "buses[4].gainDb"},
        {"pan, equaliser and dynamics beyond their knobs",
         [&](QJsonObject& d) {
             inStrip(0, "pan", 50)(d);
             inStrip(0, "eqLow", -40)(d);
             inStrip(0, "comp", 11)(d);
             inStrip(0, "gate", -1)(d);
         },
         [](MixerModel& m) {
             const StripModel& s = *m.strips()[0];
             // Each value stops at its own end: pan 50 at 1, the equaliser's -40 at -12, the
             // compressor's 11 at 10 and the gate's -1 at 0.
             EXPECT_EQ(s.pan(), 1);
             EXPECT_EQ(s.eqLow(), -12);
             EXPECT_EQ(s.comp(), 10);
             EXPECT_EQ(s.gate(), 0);
         },
         true, "strips[0].pan"},
        {"rate not offered", top("sampleRate", -1),
         [](MixerModel& m) { EXPECT_EQ(m.sampleRate(), 48000); }, true, "sampleRate"},
        {"huge rate", top("sampleRate", 1e300),
         [](MixerModel& m) { EXPECT_EQ(m.sampleRate(), 48000); }, true, "sampleRate"},
        {"buffer not offered", top("bufferFrames", 0),
         [](MixerModel& m) { EXPECT_EQ(m.bufferFrames(), 512); }, true, "bufferFrames"},
        {"record source beyond the buses", top("recordSource", 99),
         [](MixerModel& m) { EXPECT_EQ(m.recordSource(), 0); }, true, "recordSource"},
        {"negative channels",
         [&](QJsonObject& d) {
             inStrip(1, "channelLeft", -5)(d);
             inStrip(1, "channelRight", -1)(d);
             inBus(0, "channelLeft", -2)(d);
         },
         [](MixerModel& m) {
             EXPECT_EQ(m.strips()[1]->channelLeft(), 0);
             // Negative channels go back to the defaults and are not raised to 0. Otherwise left
             // and right would both be channel 0.
             EXPECT_EQ(m.strips()[1]->channelRight(), 1);
             EXPECT_EQ(m.buses()[0]->channelLeft(), 0);
         },
         true, "strips[1].channelLeft"},
        {"folder in the home folder", top("recordFolder", QStringLiteral("~/Zene")),
         [](MixerModel& m) { EXPECT_EQ(m.recordFolder(), homePath() + QStringLiteral("/Zene")); },
         false, nullptr},
        {"relative folder", top("recordFolder", QStringLiteral("Music/rec")),
         [](MixerModel& m) { EXPECT_EQ(m.recordFolder(), Recorder::defaultFolder()); }, true,
         "recordFolder"},
        {"empty folder", top("recordFolder", QString()),
         [](MixerModel& m) { EXPECT_EQ(m.recordFolder(), Recorder::defaultFolder()); }, true,
         "recordFolder"},
        {"mistyped record source", top("recordSource", QStringLiteral("B2")),
         [](MixerModel& m) {
             // The base document records source 3. A text in its place gives the default 0, not a
             // guess from the bus name, and the sample rate beside it stays at 96000.
             EXPECT_EQ(m.recordSource(), 0);
             EXPECT_EQ(m.sampleRate(), 96000);
         },
         true, "recordSource"},
        {"mistyped field in one strip", inStrip(2, "mute", QStringLiteral("igen")),
         [](MixerModel& m) {
             EXPECT_FALSE(m.strips()[2]->mute());
             EXPECT_EQ(m.strips()[2]->gainDb(), -6); // the strip's other values stay
         },
         true, "strips[2].mute"},
        {"strip that is not an object",
         [](QJsonObject& d) {
             QJsonArray strips = d[QStringLiteral("strips")].toArray();
             strips[3] = QStringLiteral("Virtuális");
             d[QStringLiteral("strips")] = strips;
         },
         [](MixerModel& m) {
             EXPECT_EQ(m.strips()[3]->name(), QStringLiteral("Virtuális"));
             // With no object to read, the whole strip comes from the defaults.
             EXPECT_EQ(m.strips()[3]->routes(), (QList<bool>{true, false, false, true, false}));
         },
         true, "strips[3]"},
        // Strip 3 sends to A1 and B1 by default.
        {"one route", inStrip(3, "routes", routes({false})),
         [](MixerModel& m) {
             // The one route given replaces the first default, and the other four stay as the
             // defaults have them, which is why B1 is still on.
             EXPECT_EQ(m.strips()[3]->routes(), (QList<bool>{false, false, false, true, false}));
         },
         true, "strips[3].routes"},
        {"six routes", inStrip(3, "routes", routes({false, true, true, false, true, true})),
         [](MixerModel& m) {
             // The first five are taken in order and the sixth is ignored, but the row still
             // counts as repaired.
             EXPECT_EQ(m.strips()[3]->routes(), (QList<bool>{false, true, true, false, true}));
         },
         true, "strips[3].routes"},
        {"a hundred thousand routes", inStrip(3, "routes", routes({}, 100000)),
         [](MixerModel& m) { EXPECT_EQ(m.strips()[3]->routes(), QList<bool>(5, true)); }, true,
         "strips[3].routes"},
        {"one route mistyped", inStrip(3, "routes", routes({false, "A2", true, true, true})),
         [](MixerModel& m) {
             // Only the mistyped entry takes its default, here false for A2. Its neighbours keep
             // the document's values and their places.
             EXPECT_EQ(m.strips()[3]->routes(), (QList<bool>{false, false, true, true, true}));
             EXPECT_EQ(m.engine()->strips[3].route[2].load(), 1);
         },
         true, "strips[3].routes"},
        {"unknown record format", top("recordFormat", QStringLiteral("mp3")),
         [](MixerModel& m) { EXPECT_EQ(m.recordFormat(), RecordFormat::wav24); }, true,
         "recordFormat"},
        {"name with terminal escapes", inStrip(0, "name", escape),
         [](MixerModel& m) { EXPECT_EQ(m.strips()[0]->name(), QStringLiteral("[2J]0;pwnedÉnek")); },
         true, "strips[0].name"},
        {"overlong name", inStrip(0, "name", QString(100000, QLatin1Char('x'))),
         [](MixerModel& m) { EXPECT_EQ(m.strips()[0]->name(), QString(64, QLatin1Char('x'))); },
         true, "strips[0].name"},
        {"loopback source with control characters",
         inStrip(6, "loopSource", QStringLiteral("app:a\x1b[0m")),
         [](MixerModel& m) { EXPECT_EQ(m.strips()[6]->loopSource(), CA::LoopSource::system()); },
         true, "strips[6].loopSource"},
        {"unknown noise suppression", inStrip(0, "denoise", QStringLiteral("loud")),
         [](MixerModel& m) {
             // Both the strip and the processing stage must be off; an unknown word must not leave
             // the stage at some earlier strength.
             EXPECT_EQ(m.strips()[0]->denoise(), Param::Denoise::off);
             EXPECT_EQ(m.denoiseStage().strength(0), denoise::Strength::off);
         },
         true, "strips[0].denoise"},
        {"noise suppression kept and handed to the stage",
         inStrip(1, "denoise", QStringLiteral("strong")),
         [](MixerModel& m) {
             EXPECT_EQ(m.strips()[1]->denoise(), Param::Denoise::strong);
             // The choice has to reach the stage under the right strip's index, so its neighbour,
             // strip 0, is checked to be off as well.
             EXPECT_EQ(m.denoiseStage().strength(1), denoise::Strength::strong);
             EXPECT_EQ(m.denoiseStage().strength(0), denoise::Strength::off);
         },
         false, ""},
        {"noise suppression on a strip that has none",
         inStrip(3, "denoise", QStringLiteral("mild")),
         [](MixerModel& m) {
             EXPECT_EQ(m.strips()[3]->denoise(), Param::Denoise::off);
             // The setting is dropped without a note, and the strip's state has no such member, so
             // the next save does not write it either.
             EXPECT_FALSE(m.currentState().strips[3].denoise);
         },
         false, ""},
        {"a document from before the bus limiter",
         [](QJsonObject& d) {
             // Removes both members from each bus. Arrays and objects are copies here too, hence
             // the writing back at both levels.
             QJsonArray buses = d[QStringLiteral("buses")].toArray();
             for (qsizetype b = 0; b < buses.size(); ++b) {
                 QJsonObject o = buses[b].toObject();
                 o.remove(QStringLiteral("limiter"));
                 o.remove(QStringLiteral("ceilingDb"));
                 buses[b] = o;
             }
             d[QStringLiteral("buses")] = buses;
         },
         [](MixerModel& m) {
             for (BusModel* b : m.buses()) {
                 // Missing members read as off and -1 dB, without a repair, and the rest of the
                 // document loads as it was saved.
                 EXPECT_FALSE(b->limiter());
                 EXPECT_EQ(b->ceilingDb(), -1.0f);
             }
             EXPECT_EQ(m.strips()[2]->gainDb(), -6);
         },
         false, nullptr},
        {"a limiter on, at its own ceiling",
         [&](QJsonObject& d) {
             inBus(3, "limiter", true)(d);
             inBus(3, "ceilingDb", -2.5)(d);
         },
         [](MixerModel& m) {
             EXPECT_TRUE(m.buses()[3]->limiter());
             EXPECT_EQ(m.engine()->buses[3].limiter.on.load(), 1);
             // The ceiling must reach the engine as well as the switch. Bus 2 is looked at to show
             // that the values did not land one bus too low.
             EXPECT_EQ(m.engine()->buses[3].limiter.ceiling_db.load(), -2.5f);
             EXPECT_FALSE(m.buses()[2]->limiter());
         },
         false, nullptr},
        {"a ceiling beyond its range", inBus(1, "ceilingDb", 3),
         [](MixerModel& m) { EXPECT_EQ(m.buses()[1]->ceilingDb(), 0.0f); }, true,
         "buses[1].ceilingDb"},
        {"a mistyped limiter", inBus(4, "limiter", QStringLiteral("igen")),
         [](MixerModel& m) { EXPECT_FALSE(m.buses()[4]->limiter()); }, true, "buses[4].limiter"},
        {"cut short", nullptr,
         [](MixerModel& m) {
             // A document that cannot be parsed has no values to save, so everything starts from
             // the defaults, even the -6 dB and 96 kHz of the base.
             EXPECT_EQ(m.strips()[2]->gainDb(), 0);
             EXPECT_EQ(m.sampleRate(), 48000);
         },
         true, "nem olvasható"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this, the copies left by an earlier row would be counted for this one.
        clearSavedState();
        QJsonObject d = base;
        QByteArray document;
        if (row.edit) {
            row.edit(d);
            document = QJsonDocument(d).toJson();
        } else {
            // 200 bytes end in the middle of the document, so what is stored is not valid JSON.
            document = QJsonDocument(d).toJson().left(200);
        }
        // Must come before makeModel(), which reads the stored document while it starts.
        ASSERT_TRUE(storeMixerState(document));

        MixerModel& m = makeModel(false);
        row.expect(m);
        if (row.edit) {
            // No edit touches this name, so finding it shows that a bad value elsewhere did not
            // cost the rest of the document.
            EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Gitár"));
        }
        const QStringList copies = rejectedCopies();
        if (!row.kept) {
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_FALSE(m.message()) << m.message()->toStdString();
            continue;
        }
        ASSERT_EQ(copies.size(), 1);
        QFile copy(copies[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy must match the stored document byte for byte, including the parts that could
        // not be read, or it could not be used to recover them.
        EXPECT_EQ(copy.readAll(), document);
        EXPECT_TRUE(QFileInfo(copies[0]).fileName().startsWith(
            QStringLiteral("Korbelin.MixerState.rejected-")));
        ASSERT_TRUE(m.message());
        EXPECT_TRUE(m.message()->contains(QString::fromUtf8(row.message)))
            << m.message()->toStdString();
        EXPECT_TRUE(m.message()->contains(copies[0])) << m.message()->toStdString();

        // What the next save writes reads back cleanly, and the copy stays.
        ASSERT_TRUE(m.saveNow());
        // By now the repaired values have been written, so a second reading finds nothing to note.
        // If it did, each start would make another copy and tell the person again.
        const MixerStateReading again = readMixerState(*loadStoredMixerState(), m.defaultState());
        EXPECT_TRUE(again.clean()) << again.unreadable.join(QStringLiteral(", ")).toStdString()
                                   << again.repaired.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(rejectedCopies(), copies);
    }
}

// A full disk: the write fails part way, and the old document must survive.
TEST_F(MixerStateTest, AFailedSaveKeepsTheOldDocumentAndSaysSo) {
    MixerModel& m = makeModel(false);
    m.strips()[1]->setName(QStringLiteral("Gitár"));
    ASSERT_TRUE(m.saveNow());
    const QByteArray before = *loadStoredMixerState();

    m.strips()[1]->setName(QStringLiteral("Basszus"));
    {
        // Files may grow to 64 bytes only while this object lives, far less than the document
        // needs, so the write starts and then fails. The braces end the limit before the checks
        // that follow.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(m.saveNow());
    }
    EXPECT_EQ(*loadStoredMixerState(), before);
    // A partly written file beside the real one must be removed after the failure, or failed saves
    // would pile up in the settings folder.
    const QStringList left = QDir(SettingsFiles::folder()).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QStringLiteral("mixer-state.json."))) << name.toStdString();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith(QStringLiteral("A beállítások mentése nem sikerült")));

    // Room again: the next save succeeds and takes its failure message away.
    ASSERT_TRUE(m.saveNow());
    // The name set before the failed save was not lost: it stayed in the model and is written by
    // the next one.
    EXPECT_EQ(decodeMixerState(*loadStoredMixerState())->strips[1].name, QStringLiteral("Basszus"));
    EXPECT_FALSE(m.message());
}

// A disk too full for the copy of a damaged document: saves must not
// overwrite the only copy, and go on once the copy is made.
TEST_F(MixerStateTest, AnUnreadableDocumentIsNeverOverwrittenBeforeItIsKept) {
    QJsonObject d = [] {
        MixerModel m(false);
        m.strips()[1]->setName(QStringLiteral("Gitár"));
        return QJsonDocument::fromJson(*encodeMixerState(m.currentState())).object();
    }();
    // A rate that is not offered makes start-up repair the document, and a repaired document has
    // to be copied before it may be replaced.
    d[QStringLiteral("sampleRate")] = -1;
    // Larger than the room left; a save of the mixer fits.
    d[QStringLiteral("note")] = QString(40000, QLatin1Char('x'));
    const QByteArray damaged = QJsonDocument(d).toJson();
    // Stored while there is still room. The limit set below then stops the copy, which would be
    // more than 40000 bytes against 20000 allowed.
    ASSERT_TRUE(storeMixerState(damaged));
    // Reads the raw bytes of the file, so that the damaged document can be compared exactly.
    const auto stored = [] { return SettingsFiles::read(SettingsFiles::mixerStatePath()); };

    // Held in an optional so that the limit can be lifted in the middle of the test with reset().
    std::optional<FileSizeLimit> full(std::in_place, 20000);
    ASSERT_TRUE(full->set());
    MixerModel& m = makeModel(false);
    // The values that could be read are in use even though the copy failed; only saving is held
    // back.
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Gitár"));
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->contains(QStringLiteral("nem mentődnek")))
        << m.message()->toStdString();
    EXPECT_TRUE(rejectedCopies().isEmpty());

    m.strips()[1]->setName(QStringLiteral("Basszus"));
    // Tried twice, because the first refusal must not count as the document having been dealt
    // with. The state itself would fit under the limit, so it is the missing copy that stops the
    // save.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(m.saveNow());
        EXPECT_EQ(stored(), damaged);
        ASSERT_TRUE(m.message());
        EXPECT_TRUE(m.message()->startsWith(QStringLiteral("A beállítások mentése nem sikerült")))
            << m.message()->toStdString();
    }

    // Room again: the copy is made first, then the save.
    full.reset();
    // One save now does both steps. The copy holds the damaged bytes and the settings file the new
    // name; in the other order the copy would hold the document just written.
    ASSERT_TRUE(m.saveNow());
    const QStringList copies = rejectedCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(SettingsFiles::read(copies[0]), damaged);
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->contains(copies[0])) << m.message()->toStdString();
    EXPECT_EQ(decodeMixerState(*stored())->strips[1].name, QStringLiteral("Basszus"));
}

// A remote fader sending a change every 0.1 s: waiting for a pause would
// never save.
TEST_F(MixerStateTest, ChangesThatNeverPauseAreStillSaved) {
    MixerModel& m = makeModel(false);
    float gain = 0;
    QTimer burst;
    // Changes come faster than any pause a delayed save could wait for. At 0.25 dB each, the gain
    // has gone down by less than 20 dB when both waits have run their full time, so it never
    // reaches the fader's end and stops changing.
    burst.setInterval(100);
    QObject::connect(&burst, &QTimer::timeout, [&] {
        gain -= 0.25f;
        m.strips()[0]->setGainDb(gain);
    });
    burst.start();
    const auto saved = [] {
        const std::optional<QByteArray> stored = loadStoredMixerState();
        const std::optional<MixerState> state = stored ? decodeMixerState(*stored) : std::nullopt;
        // With nothing stored yet this is 0, the gain before the first change, so the first wait
        // ends only when a lower gain has been saved.
        return state ? state->strips[0].gainDb : 0.0f;
    };
    // Within about two seconds of the first change, while they keep coming;
    // and again after that.
    ASSERT_TRUE(waitFor([&] { return saved() < 0; }, 3500));
    const float first = saved();
    ASSERT_TRUE(waitFor([&] { return saved() < first; }, 3500));
    // The changes were still coming when both saves were seen, so neither was due to the timer
    // having stopped.
    EXPECT_TRUE(burst.isActive());
}

// Earlier versions kept the state and the scenes in the preferences.
TEST_F(MixerStateTest, PreferencesMoveToTheirOwnFilesOnce) {
    QJsonObject d = validDocument();
    QJsonArray strips = d[QStringLiteral("strips")].toArray();
    QJsonObject s = strips[1].toObject();
    s[QStringLiteral("name")] = QStringLiteral("Régi");
    strips[1] = s;
    d[QStringLiteral("strips")] = strips;
    const QByteArray legacy = QJsonDocument(d).toJson(QJsonDocument::Compact);
    {
        // The block ends before the model is built: QSettings writes its changes when it is
        // destroyed, and the model must find them.
        QSettings settings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
        settings.setValue(QLatin1String(kMixerStateKey), legacy);
        // QSettings takes a slash in a key as the start of a group, so the scene's name is kept
        // percent-encoded here. It must come out as "AC/DC" in the list of scenes.
        settings.setValue(QStringLiteral("Korbelin.Scenes.v1/AC%2FDC"), legacy);
        settings.setValue(QStringLiteral("Korbelin.Scenes.v1/Zene"), legacy);
        settings.setValue(QStringLiteral("KorbelinMain/geometry"), QByteArray("frame"));
    }
    MixerModel& m = makeModel(false);
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Régi"));
    EXPECT_FALSE(m.message());
    SceneBook book(m);
    EXPECT_EQ(book.names(), (QStringList{"AC/DC", "Zene"}));

    QSettings settings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
    // The moved keys are gone from the preferences, but only those: the window's geometry in the
    // same place has to stay.
    EXPECT_FALSE(settings.contains(QLatin1String(kMixerStateKey)));
    EXPECT_TRUE(settings.childGroups().contains(QStringLiteral("KorbelinMain")));
    EXPECT_FALSE(settings.childGroups().contains(QStringLiteral("Korbelin.Scenes.v1")));
    EXPECT_TRUE(QFileInfo::exists(SettingsFiles::mixerStatePath()));
    EXPECT_TRUE(QFileInfo::exists(SettingsFiles::scenesPath()));

    // A fader change rewrites the mixer state only.
    const QDateTime scenesWritten = QFileInfo(SettingsFiles::scenesPath()).lastModified();
    const QByteArray scenes = *SettingsFiles::read(SettingsFiles::scenesPath());
    m.strips()[0]->setGainDb(-3);
    ASSERT_TRUE(m.saveNow());
    EXPECT_EQ(*SettingsFiles::read(SettingsFiles::scenesPath()), scenes);
    EXPECT_EQ(QFileInfo(SettingsFiles::scenesPath()).lastModified(), scenesWritten);
    m.strips()[1]->setName(QStringLiteral("Új"));
    settings.setValue(QLatin1String(kMixerStateKey), legacy); // ignored once the file exists
    // Writes the old state out at once, so that the model started below could really find it. It
    // must take the file with "Új" and not import "Régi" a second time.
    settings.sync();
    ASSERT_TRUE(m.saveNow());
    MixerModel again(false);
    EXPECT_EQ(again.strips()[1]->name(), QStringLiteral("Új"));
}

TEST_F(MixerStateTest, ShortAndLongStripListsRestorePartially) {
    QJsonObject d = validDocument();
    QJsonArray strips = d[QStringLiteral("strips")].toArray();
    QJsonObject first = strips[0].toObject();
    first[QStringLiteral("name")] = QStringLiteral("Első");
    QJsonObject second = strips[1].toObject();
    second[QStringLiteral("name")] = QStringLiteral("Második");
    // Leaves two of seven strips and no buses. The model must still end up with its full number of
    // both, filled from what a missing entry means.
    d[QStringLiteral("strips")] = QJsonArray{first, second};
    d[QStringLiteral("buses")] = QJsonArray{};
    d.remove(QStringLiteral("recordFolder"));
    storeDocument(QJsonDocument(d).toJson());

    MixerModel& m = makeModel(false);
    ASSERT_EQ(m.strips().size(), 7);
    EXPECT_EQ(m.strips()[0]->name(), QStringLiteral("Első"));
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Második"));
    // Strips the document lacks are blank and not the usual defaults: a name by position, "Sáv 3"
    // for index 2, no routes at all and the right channel at 1. The last strip is the exception
    // and becomes the default loopback strip.
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(m.strips()[i]->name(), QStringLiteral("Sáv %1").arg(i + 1));
        EXPECT_EQ(m.strips()[i]->routes(), QList<bool>(5, false));
        EXPECT_EQ(m.strips()[i]->channelRight(), 1);
        EXPECT_EQ(m.strips()[i]->kind(), StripModel::kindOf(i));
    }
    EXPECT_EQ(m.strips()[6]->state(), MixerModel::defaultLoopStrip());
    ASSERT_EQ(m.buses().size(), 5);
    // A bus without an entry has no device; the default output is not put in its place.
    EXPECT_FALSE(m.buses()[0]->deviceUID());
    EXPECT_EQ(m.recordFolder(), Recorder::defaultFolder());

    // More than seven strips: the rest is ignored.
    QJsonArray many;
    // Nine copies of one strip, so the last one kept must be named "Első" too. Its kind does not
    // come from the document: position 6 is the loopback strip whatever was stored there.
    for (int i = 0; i < 9; ++i) many.append(first);
    d[QStringLiteral("strips")] = many;
    const std::optional<MixerState> state = decodeMixerState(QJsonDocument(d).toJson());
    ASSERT_TRUE(state);
    m.restore(*state);
    EXPECT_EQ(m.strips().size(), 7);
    EXPECT_EQ(m.strips()[6]->name(), QStringLiteral("Első"));
    EXPECT_EQ(m.strips()[6]->kind(), StripModel::Kind::loopback);
}

TEST_F(MixerStateTest, DefaultsFollowTheDevicesPresent) {
    // A mono default microphone, and a second input that is not the default.
    const AudioObjectID other =
        null().addDevice({QStringLiteral("other.in"), QStringLiteral("Other"), 4, 0});
    const AudioObjectID mono =
        null().addDevice({QStringLiteral("mono.mic"), QStringLiteral("Mic"), 1, 0});
    // The first argument chooses the input side. The microphone was added last, so choosing it for
    // strip 0 can only come from its being the default.
    null().setDefaultDevice(true, mono);
    MixerModel& m = makeModel(false);
    const MixerState d = m.defaultState();
    EXPECT_EQ(d.strips[0].name, QStringLiteral("Mikrofon"));
    EXPECT_EQ(d.strips[0].deviceUID, QStringLiteral("mono.mic"));
    EXPECT_EQ(d.strips[0].channelLeft, 0);
    // A microphone with one channel has no right channel to point at, so the default is empty and
    // not 1.
    EXPECT_FALSE(d.strips[0].channelRight);
    // The microphone goes to B1 alone, while strip 3 goes to A1 and B1. Sending the microphone to
    // A1 by default would play it on the output device of that bus.
    EXPECT_EQ(d.strips[0].routes, (QList<bool>{false, false, false, true, false}));
    EXPECT_EQ(d.strips[3].routes, (QList<bool>{true, false, false, true, false}));
    EXPECT_EQ(d.buses[0].deviceUID, QStringLiteral("null.output"));
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.bufferFrames, 512);
    EXPECT_EQ(d.recordFormat, RecordFormat::wav24);
    EXPECT_FALSE(d.recordFolder);

    // No default input: the first candidate. No inputs at all: no device.
    null().setDefaultDevice(true, kAudioObjectUnknown);
    // The model is told of the change by hand; after that defaultState() has to choose anew and
    // not repeat its first answer.
    m.deviceListChanged();
    EXPECT_EQ(m.defaultState().strips[0].deviceUID, QStringLiteral("null.input"));
    null().removeDevice(mono);
    null().removeDevice(hal::NullSystem::kNullInputID);
    null().removeDevice(other);
    m.deviceListChanged();
    const MixerState none = m.defaultState();
    EXPECT_FALSE(none.strips[0].deviceUID);
    // Without a device nothing says that the input is mono, so the usual pair of channels 0 and 1
    // is used.
    EXPECT_EQ(none.strips[0].channelRight, 1);
}

TEST_F(MixerStateTest, ResetWhileStoppedChangesSettingsButDoesNotStart) {
    MixerModel& m = makeModel();
    // Wait for the engine to run first, so that stopEngine() really stops something and the state
    // checked at the end comes from it.
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    m.stopEngine();
    m.strips()[1]->setName(QStringLiteral("Gitár"));
    m.setSampleRate(96000);
    // Created after the stop, so the start made by makeModel() is not counted.
    QSignalSpy starts(&m, &MixerModel::startAttempted);
    m.resetToDefaults();
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Hardver 2"));
    EXPECT_EQ(m.sampleRate(), 48000);
    EXPECT_TRUE(m.savePending());
    // The rate goes from 96000 back to 48000, which would need a rebuild in a running engine.
    // Stopped, the model must plan none, because a rebuild would start the engine the person has
    // stopped.
    EXPECT_FALSE(m.rebuildPending());
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(m.status(), EngineStatus::stopped());
    // The save that follows stores the defaults.
    ASSERT_TRUE(waitFor([&] { return !m.savePending(); }));
    EXPECT_EQ(decodeMixerState(*loadStoredMixerState())->strips[1].name,
              QStringLiteral("Hardver 2"));
}

} // namespace

namespace {

TEST_F(MixerStateTest, TheLoudnessSwitchIsSavedAndOptional) {
    MixerModel& m = makeModel(false);
    m.setLoudnessOn(true);
    const std::optional<QByteArray> document = encodeMixerState(m.currentState());
    ASSERT_TRUE(document);
    const MixerStateReading on = readMixerState(*document, m.defaultState());
    EXPECT_TRUE(on.clean());
    // The member is an optional, and the comparison holds only if it is present and true.
    EXPECT_EQ(on.state.loudness, true);

    // Documents of earlier versions have no such key: they read cleanly, off.
    QJsonObject old = QJsonDocument::fromJson(*document).object();
    old.remove(QStringLiteral("loudness"));
    const MixerStateReading earlier = readMixerState(QJsonDocument(old).toJson(), m.defaultState());
    EXPECT_TRUE(earlier.clean());
    // Stays empty and is not set to false: the document said nothing, which is different from a
    // saved "off".
    EXPECT_FALSE(earlier.state.loudness);
    MixerModel fresh(false);
    // An empty member restores as off. Restoring the other state into the same model then shows
    // that the switch follows the document in that direction too.
    fresh.restore(earlier.state);
    EXPECT_FALSE(fresh.loudnessOn());
    fresh.restore(on.state);
    EXPECT_TRUE(fresh.loudnessOn());
    // Asks the engine itself, since the model's own flag would not show whether the measuring was
    // switched on.
    EXPECT_EQ(kr_loud_enabled(fresh.engine()), 1);
}

} // namespace
