// korbelinctl against a mixer on a private bus: what a script sees.
#include "engine/kr_state.h"
#include "model/autostart.h"
#include "model/midi_control.h"
#include "tests/remote/bus_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Each command is checked by its exit status and by its effect in the engine or the model, both
// within reach because the mixer lives in the test process. The steps build on each other: strip 0
// stays muted from the toggle until its description is read near the end.
TEST_F(BusTest, CtlChangesValuesAndExitsZero) {
    const Run gain = ctl({"strip", "3", "gain", "-6"});
    EXPECT_EQ(gain.status, 0) << gain.err.toStdString();
    EXPECT_EQ(m_model->engine()->strips[3].gain_db.load(), -6.0f);

    // A toggle prints the state it arrived at, so a script needs no second call to learn it.
    // Starting unmuted, one toggle gives "on".
    const Run mute = ctl({"strip", "0", "mute", "toggle"});
    EXPECT_EQ(mute.status, 0);
    EXPECT_EQ(mute.out, "on\n");
    EXPECT_TRUE(m_model->strips()[0]->mute());

    EXPECT_EQ(ctl({"strip", "6", "route", "A2", "on"}).status, 0);
    EXPECT_TRUE(m_model->strips()[6]->routes()[1]);
    EXPECT_EQ(ctl({"bus", "A1", "gain", "-3"}).status, 0);
    EXPECT_EQ(m_model->buses()[0]->gainDb(), -3.0f);
    // A float value reads as it was written, not as its double widening.
    EXPECT_EQ(ctl({"strip", "1", "gain", "-16.9"}).status, 0);
    const Run described = ctl({"strip", "1"});
    EXPECT_TRUE(described.out.contains("gainDb: -16.9\n")) << described.out.toStdString();

    // 512 frames at 48000 Hz last 512 / 48000 = 10.67 ms, printed with one decimal as 10.7.
    const Run status = ctl({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(status.out.startsWith("Fut · 48000 Hz · 512 minta (10.7 ms)\n"))
        << status.out.toStdString();

    const Run strips = ctl({"strips"});
    EXPECT_TRUE(strips.out.contains("0\tMikrofon\n")) << strips.out.toStdString();
    const Run shown = ctl({"strip", "Mikrofon"});
    EXPECT_TRUE(shown.out.contains("mute: on\n")) << shown.out.toStdString();

    EXPECT_EQ(ctl({"--help"}).status, 0);
}

// Follows the limiter of B1, bus index 3, through command, model, engine field and printed
// description. The reference into the engine is read again after each command, so it shows the
// live value, not a copy.
TEST_F(BusTest, CtlTurnsABusLimiterOnAndSetsItsCeiling) {
    const kr::Limiter& engine = m_model->engine()->buses[3].limiter;
    const Run on = ctl({"bus", "B1", "limiter", "on"});
    EXPECT_EQ(on.status, 0) << on.err.toStdString();
    EXPECT_TRUE(m_model->buses()[3]->limiter());
    EXPECT_EQ(engine.on.load(), 1);
    EXPECT_EQ(ctl({"bus", "B1", "ceiling", "-1.5"}).status, 0);
    EXPECT_EQ(m_model->buses()[3]->ceilingDb(), -1.5f);
    EXPECT_EQ(engine.ceiling_db.load(), -1.5f);
    // The bus reports the delay the limiter adds, as noise suppression does its strip's.
    const Run shown = ctl({"bus", "B1"});
    EXPECT_TRUE(shown.out.contains("limiter: on\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("ceilingDb: -1.5\n")) << shown.out.toStdString();
    // The expected delay is asked of the engine, so the test holds whatever delay the limiter has.
    // The check below that it is above zero keeps two zeros from passing as agreement.
    EXPECT_TRUE(shown.out.contains(
        QStringLiteral("latencyFrames: %1\n").arg(kr_bus_latency_frames(m_model->engine(), 3))))
        << shown.out.toStdString();
    EXPECT_GT(kr_bus_latency_frames(m_model->engine(), 3), 0u);
    // Out of range is refused and changes nothing; toggle flips it off.
    const Run high = ctl({"bus", "B1", "ceiling", "3"});
    EXPECT_EQ(high.status, 1);
    EXPECT_EQ(m_model->buses()[3]->ceilingDb(), -1.5f);
    EXPECT_EQ(ctl({"bus", "B1", "limiter", "toggle"}).out, "off\n");
    EXPECT_EQ(engine.on.load(), 0);
    // With the limiter off the reported delay returns to 0, so the figure follows the switch and
    // is not fixed for the bus.
    EXPECT_TRUE(ctl({"bus", "B1"}).out.contains("latencyFrames: 0\n"));
    // MIDI targets: the switch takes a note, the ceiling a controller.
    EXPECT_EQ(ctl({"midi", "map", "bus", "B1", "limiter", "note", "37"}).status, 0);
    EXPECT_EQ(ctl({"midi", "map", "bus", "B1", "ceiling", "cc", "20"}).status, 0);
    const Run listed = ctl({"midi", "list"});
    EXPECT_TRUE(listed.out.contains("bus B1 limiter")) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("bus B1 ceiling")) << listed.out.toStdString();
}

// The ducking commands as a person types them, and a loop refused in Hungarian.
TEST_F(BusTest, CtlSetsDuckingByNameAndRefusesALoop) {
    kr_engine* e = m_model->engine();
    // The names stand for strip 3, which is lowered, and strip 0, which lowers it. The engine
    // holds the index of the key strip, with -1 for none.
    const Run by = ctl({"strip", "Virtuális", "duck-by", "Mikrofon"});
    EXPECT_EQ(by.status, 0) << by.err.toStdString();
    EXPECT_EQ(e->strips[3].duck_by.load(), 0);
    EXPECT_EQ(ctl({"strip", "Virtuális", "duck-db", "-15"}).status, 0);
    EXPECT_EQ(e->strips[3].duck_db.load(), -15.0f);
    EXPECT_EQ(ctl({"strip", "Virtuális", "duck-threshold", "-30"}).status, 0);
    EXPECT_EQ(e->strips[3].duck_threshold_db.load(), -30.0f);

    // Strip 3 already follows strip 0, so strip 0 following strip 3 would close a circle. The
    // refusal leaves strip 0 without a key.
    const Run loop = ctl({"strip", "Mikrofon", "duck-by", "Virtuális"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_TRUE(loop.err.contains("Körbe érne a halkítás")) << loop.err.toStdString();
    EXPECT_EQ(e->strips[0].duck_by.load(), -1);
    // -41 is refused outright, not cut to the nearest allowed depth: the engine still holds the
    // -15 set before.
    const Run deep = ctl({"strip", "Virtuális", "duck-db", "-41"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(e->strips[3].duck_db.load(), -15.0f);

    EXPECT_EQ(ctl({"strip", "Virtuális", "duck-by", "off"}).status, 0);
    EXPECT_EQ(e->strips[3].duck_by.load(), -1);
    EXPECT_TRUE(ctl({"--help"}).out.contains("duck-by SÁV|off"));
}

TEST_F(BusTest, CtlReportsErrorsOnOneLineWithStatusOne) {
    struct Case {
        QStringList args;
        const char* says;
    };
    // Text that cannot be read as a rate or size, such as 48k or 256.5, gets the "Érvénytelen"
    // message; a number that is not among the choices, such as 22050 or 100, gets "Nem
    // választható". The long row of nines is too large for a 64-bit integer and has to be refused,
    // not wrapped into some smaller size.
    const std::vector<Case> cases = {
        {{"strip", "9", "gain", "0"}, "Nincs ilyen sáv: 9"},
        {{"strip", "0", "gain", "nan"}, "Érvénytelen szám"},
        {{"bus", "C3", "mute", "on"}, "Nincs ilyen busz: C3"},
        {{"scene", "load", "Nincs"}, "Nincs ilyen jelenet"},
        {{"strip", "0"}, ""}, // a read: succeeds
        {{"frobnicate"}, "ismeretlen parancs"},
        {{"strip", "0", "route", "A1", "maybe"}, "on, off vagy toggle"},
        // A rate or size that is no number is refused as written, with the choices.
        {{"rate", "abc"},
         "Érvénytelen mintavétel: abc (választható: 44100, 48000, 88200 vagy 96000 Hz)."},
        {{"rate", ""}, "Érvénytelen mintavétel:  (választható: 44100"},
        {{"rate", "nan"}, "Érvénytelen mintavétel: nan"},
        {{"rate", "48k"}, "Érvénytelen mintavétel: 48k"},
        {{"rate", "22050"},
         "Nem választható mintavétel: 22050 Hz (44100, 48000, 88200 vagy 96000)."},
        {{"buffer", "abc"},
         "Érvénytelen pufferméret: abc (választható: 64, 128, 256, 512, 1024 vagy 2048 minta)."},
        {{"buffer", "256.5"}, "Érvénytelen pufferméret: 256.5"},
        {{"buffer", "99999999999999999999"}, "Érvénytelen pufferméret: 99999999999999999999"},
        {{"buffer", "100"}, "Nem választható pufferméret: 100 minta (64, 128, 256, 512, 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Run run = ctl(c.args);
        if (*c.says == 0) {
            EXPECT_EQ(run.status, 0);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        // Exactly one newline means the message is a single finished line, which a script can log
        // or match without joining parts.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("korbelinctl: "));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
    // After all the refusals gain, rate and buffer size still hold the values they started with,
    // so no command was half applied before it failed.
    EXPECT_EQ(m_model->strips()[0]->gainDb(), 0.0f);
    EXPECT_EQ(m_model->sampleRate(), 48000.0);
    EXPECT_EQ(m_model->bufferFrames(), 512);
}

// korbelinctl autostart writes the session's autostart entry for the running
// program, reads it back and removes it; a folder that cannot be written is
// an error of its own.
TEST_F(BusTest, CtlSwitchesStartAtLogin) {
    const QString entry = Autostart::entryPath();
    // The temporary home is shared by the tests of one process, so an entry left by an earlier
    // test would turn the first "off" into "on".
    QFile::remove(entry);
    EXPECT_EQ(ctl({"autostart"}).out, "off\n");
    const Run on = ctl({"autostart", "on"});
    EXPECT_EQ(on.status, 0) << on.err.toStdString();
    EXPECT_EQ(on.out, "on\n");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The service runs inside the test program, so the path written is the test's own executable.
    // It is compared in the file name encoding, as the file is read as bytes.
    EXPECT_TRUE(file.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath()) +
                                        " --hidden\n"));
    file.close();
    EXPECT_EQ(ctl({"autostart"}).out, "on\n");
    EXPECT_EQ(ctl({"autostart", "off"}).out, "off\n");
    EXPECT_FALSE(QFileInfo::exists(entry));

    EXPECT_EQ(ctl({"autostart", "maybe"}).status, 1);
    // A folder at the entry's path makes writing the file fail whatever rights the user has, which
    // permission bits would not do for root.
    ASSERT_TRUE(QDir().mkpath(entry)); // a folder in its place
    const Run refused = ctl({"autostart", "on"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("Az indítás bejelentkezéskor nem állítható be"))
        << refused.err.toStdString();
    // Clears the path again, as the folder would block later writes of the entry in this home.
    QDir(entry).removeRecursively();
}

TEST_F(BusTest, CtlSaysWhenNoKorbelinRuns) {
    unpublish();
    // Status 3 tells a missing mixer apart from status 1, a refused command. The daemon still
    // runs; just the mixer's name is gone from it.
    const Run run = ctl({"strip", "0", "mute", "on"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "korbelinctl: nem fut Korbelin\n");
    ASSERT_TRUE(publish());
}

TEST_F(BusTest, CtlWatchesMetersUntilKorbelinLeaves) {
    // ctl() waits for the program to end, and this one keeps running, so the process is handled by
    // hand with the same environment.
    QProcess watch;
    watch.setProcessEnvironment(childEnvironment());
    watch.start(QStringLiteral(KORBELINCTL_PATH), {"meters", "--watch"});
    ASSERT_TRUE(watch.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return watch.canReadLine(); })) << "no meter line arrived";
    const QString line = QString::fromUtf8(watch.readLine());
    EXPECT_TRUE(line.startsWith("0:")) << line.toStdString();
    EXPECT_TRUE(line.contains(" A1:")) << line.toStdString();
    EXPECT_TRUE(line.contains(" CPU ")) << line.toStdString();

    unpublish();
    // The watcher must notice by itself that the name is gone; nothing here stops it.
    ASSERT_TRUE(waitFor([&] { return watch.state() == QProcess::NotRunning; }));
    EXPECT_EQ(watch.exitCode(), 3);
    ASSERT_TRUE(publish());
}

TEST_F(BusTest, CtlMapsLearnsAndClearsMidiControls) {
    MidiControl& midi = *m_model->midi();
    hal::NullMidiPort& port = hal::NullSystem::current()->midi();
    // Nothing to list is said, not left blank.
    EXPECT_EQ(ctl({"midi", "sources"}).out, "Nincs elérhető MIDI-forrás.\n");
    EXPECT_EQ(ctl({"midi", "list"}).out, "Nincs MIDI-hozzárendelés és kapcsolt vezérlő.\n");
    port.addController(QStringLiteral("nanoKONTROL2 MIDI 1"));
    EXPECT_EQ(ctl({"midi", "sources"}).out, "nanoKONTROL2 MIDI 1\n");
    struct Case {
        QStringList args;
        const char* says; // empty: succeeds
    };
    // The rows run in order on one mixer. The bus mapping made in the second row is removed by the
    // first clear, so the same clear once more finds nothing. Controller numbers stop at 127 and
    // channels at 16, so 128 and 17 are refused. A note can drive a switch but not a level, which
    // is why the player's volume turns it down.
    const std::vector<Case> cases = {
        {{"midi", "map", "strip", "Mikrofon", "gain", "cc", "7"}, ""},
        {{"midi", "map", "bus", "b1", "mute", "note", "36", "channel", "10"}, ""},
        {{"midi", "map", "scene", "Élő", "adás", "note", "40"}, ""},
        {{"midi", "map", "player", "volume", "note", "5"}, "Hangjegyhez csak kapcsoló"},
        {{"midi", "map", "strip", "Senki", "gain", "cc", "8"}, "Nincs ilyen sáv: Senki"},
        {{"midi", "map", "strip", "0", "treble", "cc", "8"}, "Ismeretlen MIDI-cél: strip 0 treble"},
        {{"midi", "map", "strip", "0", "pan", "cc", "128"}, "Ismeretlen MIDI-forrás: cc 128"},
        {{"midi", "map", "strip", "0", "pan", "cc", "1", "channel", "17"},
         "Ismeretlen MIDI-forrás: cc 1 channel 17"},
        {{"midi", "clear", "bus", "B1", "mute"}, ""},
        {{"midi", "clear", "bus", "B1", "mute"}, "Nincs MIDI-hozzárendelése: bus B1 mute"},
        {{"midi", "controllers", QString(300, QLatin1Char('x'))}, "Érvénytelen MIDI-eszköznév"},
        {{"midi", "controllers", "nanoKONTROL2 MIDI 1"}, ""},
        {{"midi", "frob"}, "midi list|map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Run run = ctl(c.args);
        if (*c.says == 0) {
            EXPECT_EQ(run.status, 0) << run.err.toStdString();
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
    // Two mappings remain of the three made. The strip given by name is listed as index 0, a
    // missing channel means 1, and the two words of the scene name are joined with a space.
    const Run list = ctl({"midi", "list"});
    EXPECT_EQ(list.out, "cc 7 channel 1 → strip 0 gain\n"
                        "note 40 channel 1 → scene Élő adás\n"
                        "Vezérlő: nanoKONTROL2 MIDI 1\n");
    EXPECT_TRUE(m_model->savePending()) << "mappings are saved";
    EXPECT_EQ(port.linkedNow(), QStringList({"nanoKONTROL2 MIDI 1"}));

    EXPECT_EQ(ctl({"midi", "learn", "strip", "Mikrofon", "mute"}).status, 0);
    // The learn command returns at once and leaves the target armed; the next note is what
    // completes it.
    ASSERT_TRUE(midi.learning());
    EXPECT_EQ(midi.learning()->text(), "strip 0 mute");
    // The event counts channels from 0, the printed list from 1, so channel 0 here reads as
    // channel 1 below.
    midi.receive({{midi::Event::Kind::noteOn, 0, 41, 90}});
    EXPECT_FALSE(midi.learning());
    EXPECT_TRUE(ctl({"midi", "list"}).out.contains("note 41 channel 1 → strip 0 mute\n"));
}

TEST_F(BusTest, CtlLoudnessSwitchesReadsAndResets) {
    // Metering is off at the start, so a read is refused with status 1, not answered with empty
    // figures.
    const Run off = ctl({"loudness", "B1"});
    EXPECT_EQ(off.status, 1);
    EXPECT_TRUE(off.err.contains("A hangosságmérés ki van kapcsolva")) << off.err.toStdString();

    const Run on = ctl({"loudness", "on"});
    EXPECT_EQ(on.status, 0) << on.err.toStdString();
    EXPECT_EQ(on.out, "on\n");
    EXPECT_TRUE(m_model->loudnessOn());
    EXPECT_EQ(kr_loud_enabled(m_model->engine()), 1);

    // The null system's input is silent: no loudness yet, printed as -inf.
    const Run read = ctl({"loudness", "B1"});
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, "momentary -inf LUFS\nshort-term -inf LUFS\nintegrated -inf LUFS\n"
                        "range 0.0 LU\ntrue-peak -inf dBTP\n");
    EXPECT_EQ(ctl({"loudness", "B1", "reset"}).status, 0);
    const Run unknown = ctl({"loudness", "C3"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains("Nincs ilyen busz: C3")) << unknown.err.toStdString();
    EXPECT_EQ(ctl({"loudness", "B1", "again"}).status, 1);

    EXPECT_EQ(ctl({"loudness", "off"}).out, "off\n");
    EXPECT_FALSE(m_model->loudnessOn());
    EXPECT_EQ(kr_loud_enabled(m_model->engine()), 0);
}
