// What the backend leaves behind: nothing after stop, muted streams moved
// back, and a server restart survived.
#include "pw_session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "audio/ca/catalogue.h"
#include "audio/ca/system_observer.h"
#include "audio/engine_controller.h"
#include "audio/hal/pipewire/pipewire_system.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr uint32_t kA1 = 0, kB1 = 3;

// The graph as pw-dump sees it, by names: nodes, links and stream targets.
QStringList graphSnapshot() {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    QHash<int, QString> nodes, ports;
    QStringList out;
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        const QJsonObject props = o["info"].toObject()["props"].toObject();
        const QString type = o["type"].toString();
        if (type.endsWith("Node")) nodes[o["id"].toInt()] = props["node.name"].toString();
        if (type.endsWith("Port")) ports[o["id"].toInt()] = props["port.name"].toString();
    }
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        const QString type = o["type"].toString();
        if (type.endsWith("Node")) out << "node " + nodes[o["id"].toInt()];
        if (type.endsWith("Link")) {
            const QJsonObject i = o["info"].toObject();
            out << QStringLiteral("link %1:%2 > %3:%4")
                       .arg(nodes[i["output-node-id"].toInt()], ports[i["output-port-id"].toInt()],
                            nodes[i["input-node-id"].toInt()], ports[i["input-port-id"].toInt()]);
        }
        if (type.endsWith("Metadata"))
            for (const QJsonValue& m : o["metadata"].toArray())
                if (m["key"].toString().startsWith("target."))
                    out << "target " + nodes[m["subject"].toInt()] + " " + m["key"].toString();
    }
    out.sort();
    return out;
}

bool linked(const QStringList& graph, const QString& from, const QString& to) {
    for (const QString& line : graph)
        if (line.startsWith("link " + from + ":") && line.contains("> " + to)) return true;
    return false;
}

RoutingPlan mutingPlan() {
    RoutingPlan plan;
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.bufferFrames = 1024; // routing, not timing, is under test
    plan.strips[3] = RoutingPlan::Source{QStringLiteral("Korbelin_Input_Tap"), 0, 1};
    plan.buses[kA1] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    plan.buses[kB1] = RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0};
    RoutingPlan::LoopTap loop;
    loop.muteOriginal = true;
    plan.loop = loop;
    return plan;
}

// The "default" metadata's target.object entry of a node: type and value.
std::optional<std::pair<QString, QString>> targetOf(int node) {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        if (!o["type"].toString().endsWith("Metadata") ||
            o["props"]["metadata.name"].toString() != "default")
            continue;
        for (const QJsonValue& m : o["metadata"].toArray())
            if (m["subject"].toInt() == node && m["key"].toString() == "target.object")
                return std::make_pair(m["type"].toString(), m["value"].toString());
    }
    return std::nullopt;
}

// The object.serial of node `name`, or 0.
qulonglong nodeSerial(const QString& name) {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    for (const QJsonValue& v : objects)
        if (v["type"].toString().endsWith("Node") &&
            v["info"]["props"]["node.name"].toString() == name)
            return qulonglong(v["info"]["props"]["object.serial"].toInteger());
    return 0;
}

int nodeId(const QString& name) {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    for (const QJsonValue& v : objects)
        if (v["type"].toString().endsWith("Node") &&
            v["info"]["props"]["node.name"].toString() == name)
            return v["id"].toInt();
    return -1;
}

// A stream the user sent to another sink than the default (not one of the
// mixer's own: what plays into those is never tapped), by name (a name is not made
// sticky by the session manager, so later tests are not affected).
// The nodes the outputs of node `name` feed, from pw-link, which (unlike
// pw-dump) binds no metadata: in PipeWire 0.3.65 a client binding the
// metadata holds back its changes from other clients for a moment.
QStringList feedsOf(const QString& name) {
    QStringList feeds;
    bool mine = false;
    for (const QString& line : QString::fromUtf8(runTool("pw-link", {"-l"})).split('\n')) {
        if (!line.startsWith(' ')) {
            mine = line.startsWith(name + ':');
        } else if (mine && line.contains("|-> ")) {
            const QString to = line.section("|-> ", 1);
            feeds << to.section(':', 0, 0);
        }
    }
    return feeds;
}

// A stream the user sent to another sink than the default (not one of the
// mixer's own: what plays into those is never tapped), by name (a name is not made
// sticky by the session manager, so later tests are not affected), the way
// a sound settings program does it.
struct MovedStream {
    static inline const QString kUserSink = QStringLiteral("korbelin_test_mic_feed");
    ToneApp app;
    QString name; // its own each time: the last one may not have gone yet
    MovedStream() {
        static int count = 0;
        const QString stream = QStringLiteral("moved%1").arg(++count);
        name = "korbelin-tone-app." + stream;
        app.send(QStringLiteral("open %1 FL=440,FR=660").arg(stream));
        PipeWireTest::waitFor(10, [&] { return !feedsOf(name).isEmpty(); });
        app.send(QStringLiteral("target %1 %2 Spa:String").arg(stream, kUserSink));
    }
    bool at(const QString& sink) const {
        for (const QString& f : feedsOf(name))
            if (f.startsWith(sink)) return true;
        return false;
    }
    bool backWhereTheUserSentIt() const {
        return at(kUserSink) && !at("korbelin.loopback.") &&
               targetOf(nodeId(name)) == std::make_pair(QStringLiteral("Spa:String"), kUserSink);
    }
    std::string describe() const {
        const auto t = targetOf(nodeId(name));
        QStringList links;
        for (const QString& line : graphSnapshot())
            if (line.contains(name)) links << line;
        return (t ? t->first + " " + t->second : QStringLiteral("no target")).toStdString() + "\n" +
               links.join("\n").toStdString();
    }
};

class PipeWireLifecycleTest : public PipeWireTest {};

// However the muting tap goes (engine stopped or rebuilt with another source
// or without muting: its aggregate and tap are destroyed; program end: the
// system goes; replaced in place by another muting tap, which then goes),
// each stream goes back where the user had sent it.
TEST_F(PipeWireLifecycleTest, MutedStreamGoesBackWhereTheUserHadSentIt) {
    struct Case {
        const char* how;
        bool destroyAggregate, destroyTap, replaceTap;
    };
    const Case cases[] = {
        {"aggregate destroyed", true, false, false},
        {"tap destroyed", false, true, false},
        {"program ends", false, false, false},
        {"tap replaced in place, then the aggregate destroyed", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        MovedStream stream;
        ASSERT_TRUE(waitFor(10, [&] { return stream.at(MovedStream::kUserSink); }));
        {
            hal::PipeWireSystem program;
            hal::TapDescription tap;
            tap.uuid = QStringLiteral("B8E0D5D2-6F7B-4C53-9D0C-2D3A4A0C0F11");
            tap.muteBehavior = 1;
            const auto tapID = program.createProcessTap(tap);
            ASSERT_TRUE(tapID.ok());
            const QVariantMap entry{{kAudioSubDeviceUIDKey, "korbelin_test_speakers"}};
            const QVariantMap description{
                {kAudioAggregateDeviceNameKey, "Korbelin Engine"},
                {kAudioAggregateDeviceUIDKey, "hu.korbelin.engine.lifecycle-test"},
                {kAudioAggregateDeviceSubDeviceListKey, QVariantList{entry}},
                {kAudioAggregateDeviceTapListKey, QVariantList{QVariantMap{{"uid", tap.uuid}}}}};
            const auto aggregate = program.createAggregateDevice(description);
            ASSERT_TRUE(aggregate.ok());
            ASSERT_TRUE(waitFor(10, [&] { return stream.at("korbelin.loopback."); }));
            if (c.replaceTap) {
                // As the controller does: the new tap first, the old one after the switch.
                hal::TapDescription next = tap;
                next.uuid = QStringLiteral("0C3F2A1B-5E4D-4B8A-9C7E-6D5F4E3A2B10");
                const auto nextID = program.createProcessTap(next);
                ASSERT_TRUE(nextID.ok());
                QVariantMap reshaped = description;
                reshaped[kAudioAggregateDeviceTapListKey] =
                    QVariantList{QVariantMap{{"uid", next.uuid}}};
                ASSERT_EQ(program.reshapeAggregate(aggregate.value, reshaped, [] { return true; }),
                          kAudioHardwareNoError);
                program.destroyProcessTap(tapID.value);
                const QString nextSink = "korbelin.loopback." + QString::number(nextID.value);
                EXPECT_TRUE(waitFor(10, [&] { return stream.at(nextSink); })) << stream.describe();
            }
            if (c.destroyAggregate) program.destroyAggregateDevice(aggregate.value);
            if (c.destroyTap) program.destroyProcessTap(tapID.value);
            if (c.destroyAggregate || c.destroyTap) {
                EXPECT_TRUE(waitFor(10, [&] { return stream.backWhereTheUserSentIt(); }))
                    << stream.describe();
            }
        }
        EXPECT_TRUE(waitFor(10, [&] { return stream.backWhereTheUserSentIt(); }))
            << stream.describe();
    }
}

// A mixer killed while it muted a stream leaves the stream sent to a sink
// that went with it; the next start puts it back where the user had sent
// it, from the note the dead run kept on disk.
TEST_F(PipeWireLifecycleTest, StreamsADeadRunMovedGoBackAtTheNextStart) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    MovedStream stream;
    ASSERT_TRUE(waitFor(10, [&] { return stream.at(MovedStream::kUserSink); }));
    const qulonglong serial = nodeSerial(stream.name);
    ASSERT_NE(serial, 0u);
    // What SIGKILL leaves: the note, and the stream's entry naming a sink
    // that no longer exists.
    QDir().mkpath(state.filePath("korbelin"));
    QFile note(state.filePath("korbelin/moved-streams.json"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(QStringLiteral("[{\"serial\":\"%1\",\"type\":\"Spa:String\",\"value\":\"%2\"}]")
                   .arg(serial)
                   .arg(MovedStream::kUserSink)
                   .toUtf8());
    note.close();
    stream.app.send(QStringLiteral("target %1 korbelin.loopback.999 Spa:String")
                        .arg(stream.name.section('.', -1)));
    ASSERT_TRUE(waitFor(10, [&] {
        const auto t = targetOf(nodeId(stream.name));
        return t && t->second == "korbelin.loopback.999";
    }));

    hal::PipeWireSystem next;
    EXPECT_TRUE(waitFor(10, [&] { return stream.backWhereTheUserSentIt(); })) << stream.describe();
    EXPECT_FALSE(QFile::exists(note.fileName()));
    qunsetenv("XDG_STATE_HOME");
}

TEST_F(PipeWireLifecycleTest, MutedTapMovesTheStreamAndStopPutsEverythingBack) {
    auto player = play(stereoToneFile(500, 700, 0.3, 30), "korbelin_test_speakers");
    ASSERT_TRUE(
        waitFor(5, [] { return linked(graphSnapshot(), "pw-play", "korbelin_test_speakers"); }));
    const QStringList before = graphSnapshot();

    EngineController controller;
    kr_strip_set_route(controller.engine(), KR_LOOP_STRIP, kB1, 1);
    ASSERT_NO_THROW(controller.start(mutingPlan(), true));
    EXPECT_TRUE(waitFor(5, [] {
        const QStringList g = graphSnapshot();
        return linked(g, "pw-play", "korbelin.loopback.") &&
               !linked(g, "pw-play", "korbelin_test_speakers");
    }));
    // The tap still hears the stream, the speakers no longer do: silent all
    // the while the tap's recording comes right.
    {
        StreamRecorder speakers(QStringLiteral("korbelin_test_speakers"),
                                {"-P", "{ stream.capture.sink = true }"});
        StreamRecorder tapped(QStringLiteral("Korbelin_B1"));
        std::string heard;
        EXPECT_TRUE(hears(tapped, {{{500, 0.3}}}, {{{700, 0.3}}}, 15, &heard)) << heard;
        EXPECT_TRUE(silentThroughout(speakers, &heard)) << "the original still plays: " << heard;
    }

    controller.stop();
    waitFor(5, [&] { return graphSnapshot() == before; });
    const QStringList after = graphSnapshot();
    QStringList gone, left;
    for (const QString& line : before)
        if (!after.contains(line)) gone << line;
    for (const QString& line : after)
        if (!before.contains(line)) left << line;
    EXPECT_TRUE(gone.isEmpty()) << gone.join("\n").toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.join("\n").toStdString();
}

TEST_F(PipeWireLifecycleTest, ServerRestartIsSurvivedAndTheEngineStartsAgain) {
    RoutingPlan plan = mutingPlan();
    plan.loop.reset();
    EngineController controller;
    ASSERT_NO_THROW(controller.start(plan, true));
    int deviceChanges = 0;
    CA::SystemObserver observer(
        kAudioHardwarePropertyDevices,
        [&](uint32_t, const AudioObjectPropertyAddress*) { ++deviceChanges; });

    QProcess restart;
    restart.start(QStringLiteral(KORBELIN_SOURCE_DIR "/scripts/pipewire-session"),
                  {"restart", sessionDir()});
    bool sawEmpty = false;
    waitFor(30, [&] {
        sawEmpty = sawEmpty || CA::allDevices().empty();
        return restart.state() == QProcess::NotRunning;
    });
    ASSERT_EQ(restart.exitCode(), 0) << restart.readAllStandardError().toStdString();
    EXPECT_TRUE(sawEmpty) << "the devices of the old server were still listed";
    EXPECT_GT(deviceChanges, 0);

    ASSERT_TRUE(waitFor(10, [] { return CA::deviceID("Korbelin_B1_Feed").has_value(); }));
    controller.stop();
    ASSERT_NO_THROW(controller.start(plan, true));
    const uint64_t cycles = kr_callback_count(controller.engine());
    EXPECT_TRUE(waitFor(3, [&] { return kr_callback_count(controller.engine()) > cycles + 10; }));
}

// A device that has just appeared may show its node before its ports: an
// engine started from the device-list notice must still get the device's
// channels where it counts them.
TEST_F(PipeWireLifecycleTest, StartRightAsADeviceAppearsMapsItsWholeLayout) {
    EngineController controller;
    RoutingPlan plan;
    plan.strips.resize(7);
    plan.buses.resize(5);
    plan.bufferFrames = 1024; // routing, not timing, is under test
    plan.buses[kA1] = RoutingPlan::Sink{"korbelin_test_speakers", 0};
    plan.strips[0] = RoutingPlan::Source{"korbelin_test_hot", 0, 1};
    plan.strips[3] = RoutingPlan::Source{"Korbelin_Input_Tap", 0, 1};
    std::optional<EngineReport> report;
    CA::SystemObserver observer(kAudioHardwarePropertyDevices,
                                [&](uint32_t, const AudioObjectPropertyAddress*) {
                                    if (!report && CA::deviceID("korbelin_test_hot"))
                                        report = controller.start(plan, false);
                                });
    Client hot("pw-loopback",
               {"--playback-props", "media.class=Audio/Source node.name=korbelin_test_hot",
                "--capture-props", "node.autoconnect=false"});
    ASSERT_TRUE(waitFor(10, [&] { return report.has_value(); }));
    // Speakers out 2; the new source and the input tap in 2 each.
    EXPECT_EQ(report->inputChannels, 4);
    EXPECT_EQ(report->outputChannels, 2);
    EXPECT_EQ(report->connected.size(), 3);
    controller.stop();
}

} // namespace
