// The saved document: exact round trips, rejected documents, defaults for
// the devices present, partial restores and the reset to defaults.
#include "media/recorder.h"
#include "tests/model/model_fixture.h"

#include <QSignalSpy>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace {

class MixerStateTest : public ModelTest {
protected:
    static QJsonObject validDocument() {
        MixerModel m(false);
        return QJsonDocument::fromJson(*encodeMixerState(m.currentState())).object();
    }
};

TEST_F(MixerStateTest, CurrentStateRoundTripsExactly) {
    MixerModel& m = makeModel(false);
    StripModel* s = m.strips()[2];
    s->setGainDb(-6.0206f);
    s->setPan(0.1f);
    s->setEqHigh(1.0f / 3.0f);
    s->setDeviceUID(QStringLiteral("usb \"mic\" \\ ü"));
    s->setChannelRight(std::nullopt);
    s->setName(QStringLiteral("Ének"));
    m.strips()[KR_LOOP_STRIP]->setLoopSource(CA::LoopSource::app(QStringLiteral("org.ex.App")));
    m.buses()[4]->setGainDb(-0.3f);
    m.setSampleRate(44100.0 / 3.0);
    m.setBufferFrames((int64_t(1) << 32) - 1);
    m.setRecordSource(4);
    m.setRecordFormat(RecordFormat::m4a);
    m.setRecordFolder(QStringLiteral("/tmp/felvételek"));

    const MixerState state = m.currentState();
    const std::optional<QByteArray> document = encodeMixerState(state);
    ASSERT_TRUE(document);
    const std::optional<MixerState> back = decodeMixerState(*document);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
    EXPECT_FALSE(back->strips[2].loopSource);
    EXPECT_EQ(back->strips[KR_LOOP_STRIP].loopSource, QStringLiteral("app:org.ex.App"));

    // Restoring it into a fresh model gives the same state again.
    MixerModel other(false);
    other.restore(*back);
    EXPECT_EQ(other.currentState(), state);
}

TEST_F(MixerStateTest, NonFiniteValuesAreNotEncoded) {
    MixerModel& m = makeModel(false);
    m.strips()[0]->setGainDb(INFINITY);
    EXPECT_FALSE(encodeMixerState(m.currentState()));
    // The save stores nothing then.
    m.saveNow();
    EXPECT_FALSE(loadStoredMixerState());
}

TEST_F(MixerStateTest, MalformedDocumentsAreRejectedAsAWhole) {
    using Edit = std::function<void(QJsonObject&)>;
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
        {"bus not an object", [](QJsonObject& d) { d[QStringLiteral("buses")] = QJsonArray{1}; }},
    };
    for (const auto& [name, edit] : rejected) {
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
    strip(d, 1, "routes", QJsonArray{true, true, true, true});
    d[QStringLiteral("recordFolder")] = QJsonValue();
    const std::optional<MixerState> state = decodeMixerState(QJsonDocument(d).toJson());
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->strips[0].deviceUID);
    EXPECT_FALSE(state->strips[0].channelRight);
    EXPECT_FALSE(state->recordFolder);
}

TEST_F(MixerStateTest, StartUpIgnoresAnUnreadableDocument) {
    QJsonObject d = validDocument();
    QJsonArray strips = d[QStringLiteral("strips")].toArray();
    QJsonObject s = strips[0].toObject();
    s[QStringLiteral("name")] = QStringLiteral("Saját");
    strips[0] = s;
    d[QStringLiteral("strips")] = strips;
    d[QStringLiteral("recordFormat")] = QStringLiteral("mp3");
    storeDocument(QJsonDocument(d).toJson());
    MixerModel& m = makeModel(false);
    EXPECT_EQ(m.strips()[0]->name(), QStringLiteral("Mikrofon"));
}

TEST_F(MixerStateTest, ShortAndLongStripListsRestorePartially) {
    QJsonObject d = validDocument();
    QJsonArray strips = d[QStringLiteral("strips")].toArray();
    QJsonObject first = strips[0].toObject();
    first[QStringLiteral("name")] = QStringLiteral("Első");
    QJsonObject second = strips[1].toObject();
    second[QStringLiteral("name")] = QStringLiteral("Második");
    d[QStringLiteral("strips")] = QJsonArray{first, second};
    d[QStringLiteral("buses")] = QJsonArray{};
    d.remove(QStringLiteral("recordFolder"));
    storeDocument(QJsonDocument(d).toJson());

    MixerModel& m = makeModel(false);
    ASSERT_EQ(m.strips().size(), 7);
    EXPECT_EQ(m.strips()[0]->name(), QStringLiteral("Első"));
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Második"));
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(m.strips()[i]->name(), QStringLiteral("Sáv %1").arg(i + 1));
        EXPECT_EQ(m.strips()[i]->routes(), QList<bool>(5, false));
        EXPECT_EQ(m.strips()[i]->channelRight(), 1);
        EXPECT_EQ(m.strips()[i]->kind(), StripModel::kindOf(i));
    }
    EXPECT_EQ(m.strips()[6]->state(), MixerModel::defaultLoopStrip());
    ASSERT_EQ(m.buses().size(), 5);
    EXPECT_FALSE(m.buses()[0]->deviceUID());
    EXPECT_EQ(m.recordFolder(), Recorder::defaultFolder());

    // More than seven strips: the rest is ignored.
    QJsonArray many;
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
    null().setDefaultDevice(true, mono);
    MixerModel& m = makeModel(false);
    const MixerState d = m.defaultState();
    EXPECT_EQ(d.strips[0].name, QStringLiteral("Mikrofon"));
    EXPECT_EQ(d.strips[0].deviceUID, QStringLiteral("mono.mic"));
    EXPECT_EQ(d.strips[0].channelLeft, 0);
    EXPECT_FALSE(d.strips[0].channelRight);
    EXPECT_EQ(d.strips[0].routes, (QList<bool>{false, false, false, true, false}));
    EXPECT_EQ(d.strips[3].routes, (QList<bool>{true, false, false, true, false}));
    EXPECT_EQ(d.buses[0].deviceUID, QStringLiteral("null.output"));
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.bufferFrames, 512);
    EXPECT_EQ(d.recordFormat, RecordFormat::wav24);
    EXPECT_FALSE(d.recordFolder);

    // No default input: the first candidate. No inputs at all: no device.
    null().setDefaultDevice(true, kAudioObjectUnknown);
    m.deviceListChanged();
    EXPECT_EQ(m.defaultState().strips[0].deviceUID, QStringLiteral("null.input"));
    null().removeDevice(mono);
    null().removeDevice(hal::NullSystem::kNullInputID);
    null().removeDevice(other);
    m.deviceListChanged();
    const MixerState none = m.defaultState();
    EXPECT_FALSE(none.strips[0].deviceUID);
    EXPECT_EQ(none.strips[0].channelRight, 1);
}

TEST_F(MixerStateTest, ResetWhileStoppedChangesSettingsButDoesNotStart) {
    MixerModel& m = makeModel();
    ASSERT_TRUE(waitFor([&] { return m.status().isRunning(); }));
    m.stopEngine();
    m.strips()[1]->setName(QStringLiteral("Gitár"));
    m.setSampleRate(96000);
    QSignalSpy starts(&m, &MixerModel::startAttempted);
    m.resetToDefaults();
    EXPECT_EQ(m.strips()[1]->name(), QStringLiteral("Hardver 2"));
    EXPECT_EQ(m.sampleRate(), 48000);
    EXPECT_TRUE(m.savePending());
    EXPECT_FALSE(m.rebuildPending());
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(m.status(), EngineStatus::stopped());
    // The save that follows stores the defaults.
    ASSERT_TRUE(waitFor([&] { return !m.savePending(); }));
    EXPECT_EQ(decodeMixerState(*loadStoredMixerState())->strips[1].name,
              QStringLiteral("Hardver 2"));
}

} // namespace
