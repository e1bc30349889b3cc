// MIDI controllers on the mixer model in the private session: pw-midiplay
// and pw-mididump, linked by their names as a person links a controller,
// drive a fader and hear a scene load.
#include "model/midi_control.h"
#include "model/scene_book.h"
#include "tests/pipewire/model_session.h"

#include <QFile>
#include <QRegularExpression>

namespace {

class PipeWireMidiModelTest : public PipeWireModelTest {};

} // namespace

// A file of control changes played into Korbelin moves the mapped fader: 127
// to its top, 0 to its bottom. The first value meets the fader where it is,
// so soft takeover lets the control take it.
TEST_F(PipeWireMidiModelTest, ControlChangesMoveTheFaderToItsTopAndBottom) {
    MixerModel model(true);
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    MidiControl& midi = *model.midi();
    ASSERT_TRUE(midi.map({MidiSource::Kind::cc, 0, 7}, *MidiTarget::parse({"strip", "0", "gain"})));
    StripModel* mic = model.strips()[0];
    mic->setGainDb(0); // 60 of 72 dB: CC 106
    std::vector<float> gains;
    QObject::connect(mic, &StripModel::changed, mic, [&](Param::Id id) {
        if (id == Param::Id::gain) gains.push_back(mic->gainDb());
    });
    midi.setControllers({QStringLiteral("pw-midiplay")});
    const QString file = midiFile(QStringLiteral("fader.mid"),
                                  {{0xB0, 7, 106}, {0xB0, 7, 127}, {0xB0, 7, 64}, {0xB0, 7, 0}});
    Client player(QStringLiteral("pw-midiplay"), {"-P", "{ node.autoconnect = false }", file});
    EXPECT_TRUE(waitFor(kWait, [&] { return mic->gainDb() == -60; }))
        << "the fader is at " << mic->gainDb() << " dB";
    EXPECT_NE(std::find(gains.begin(), gains.end(), 12.0f), gains.end()) << "127 is the top";
    model.shutdown();
}

// A MIDI controller follows a scene load: pw-mididump, linked by its name
// as a controller, is sent the loaded values of the mapped fader and button.
TEST_F(PipeWireMidiModelTest, ASceneLoadIsSentToTheControllers) {
    MixerModel model(true);
    SceneBook scenes(model);
    model.midi()->setSceneLoader([&](const QString& name) { scenes.load(name); });
    ASSERT_TRUE(settled(model)) << model.status().message.toStdString();
    MidiControl& midi = *model.midi();
    ASSERT_TRUE(midi.map({MidiSource::Kind::cc, 0, 7}, *MidiTarget::parse({"strip", "0", "gain"})));
    ASSERT_TRUE(
        midi.map({MidiSource::Kind::note, 0, 36}, *MidiTarget::parse({"strip", "0", "mute"})));

    StripModel* mic = model.strips()[0];
    mic->setGainDb(-20); // CC 70.6: 71
    mic->setMute(true);
    scenes.save(QStringLiteral("Élő"));
    mic->setGainDb(12);
    mic->setMute(false);

    const QString dumped = tempPath(QStringLiteral("scene-dump.txt"));
    Client dump(QStringLiteral("sh"), {"-c", "exec pw-mididump > '" + dumped + "'"});
    midi.setControllers({QStringLiteral("midi-dump")});
    QString text;
    const auto dumpSays = [&](const QString& pattern) {
        return waitFor(kWait, [&] {
            QFile f(dumped);
            text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return text.contains(QRegularExpression(pattern));
        });
    };
    // Linked: every value is sent, the fader at its top.
    EXPECT_TRUE(dumpSays(QStringLiteral("controller +7\\b.*value +127"))) << text.toStdString();

    scenes.load(QStringLiteral("Élő"));
    EXPECT_TRUE(dumpSays(QStringLiteral("controller +7\\b.*value +71"))) << text.toStdString();
    EXPECT_TRUE(dumpSays(QStringLiteral("Note On.*note +C2, velocity +127"))) << text.toStdString();
    model.shutdown();
}
