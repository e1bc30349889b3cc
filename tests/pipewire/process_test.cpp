// Processes are applications, not streams: an application opening, closing
// and replacing streams keeps one process object, and a tap of it follows
// its streams without the plan changing.
#include "pw_session.h"

#include "audio/ca/catalogue.h"
#include "audio/ca/system_observer.h"
#include "audio/engine_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <thread>

namespace {

constexpr double kTone = 0.3;
constexpr double kWait = 15; // seconds; a ceiling, not a duration
constexpr uint32_t kA1 = 0, kB1 = 3;

std::vector<CA::AudioProcessInfo> processesOf(qint64 pid) {
    std::vector<CA::AudioProcessInfo> out;
    for (const CA::AudioProcessInfo& p : CA::audioProcesses())
        if (p.pid == pid) out.push_back(p);
    return out;
}

RoutingPlan tapPlan(RoutingPlan::LoopTap loop) {
    RoutingPlan plan;
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.bufferFrames = 1024; // routing, not timing, is under test
    plan.buses[kA1] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    plan.buses[kB1] = RoutingPlan::Sink{QStringLiteral("Korbelin_B1_Feed"), 0};
    plan.loop = loop;
    return plan;
}

void routeLoopToB1(EngineController& c) {
    for (uint32_t b = 0; b < KR_BUSES; ++b)
        kr_strip_set_route(c.engine(), KR_LOOP_STRIP, b, b == kB1);
}

// The global id of the node named `name` and the nodes its outputs feed, as
// pw-dump sees them; asks the server directly, without this program's event
// loop.
struct NodeView {
    int id = -1;
    QStringList feeds;
};
NodeView viewOf(const QString& name) {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    QHash<int, QString> names;
    NodeView view;
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        if (!o["type"].toString().endsWith("Node")) continue;
        const QString n = o["info"]["props"]["node.name"].toString();
        names[o["id"].toInt()] = n;
        if (n == name) view.id = o["id"].toInt();
    }
    for (const QJsonValue& v : objects) {
        const QJsonObject o = v.toObject();
        if (o["type"].toString().endsWith("Link") && o["info"]["output-node-id"].toInt() == view.id)
            view.feeds << names[o["info"]["input-node-id"].toInt()];
    }
    return view;
}

bool onlyFeeds(const NodeView& v, const QString& prefix) {
    if (v.feeds.isEmpty()) return false;
    for (const QString& f : v.feeds)
        if (!f.startsWith(prefix)) return false;
    return true;
}

class PipeWireProcessTest : public PipeWireTest {};

TEST_F(PipeWireProcessTest, OneProcessPerApplicationWhateverItsStreams) {
    ToneApp app;
    app.send("open a FL=440,FR=660");
    ASSERT_TRUE(waitFor(kWait, [&] { return processesOf(app.pid()).size() == 1; }));
    const CA::AudioProcessInfo first = processesOf(app.pid()).front();
    EXPECT_EQ(CA::processObject(int32_t(app.pid())), first.id);

    // Each stream that comes or goes is a change of the process list; once
    // the notice came, the list has seen the stream.
    int notices = 0;
    CA::SystemObserver observer(kAudioHardwarePropertyProcessObjectList,
                                [&](uint32_t, const AudioObjectPropertyAddress*) { ++notices; });
    const auto sameProcessAfter = [&](const char* command, const char* node, bool present) {
        SCOPED_TRACE(command);
        app.send(command);
        ASSERT_TRUE(waitFor(kWait, [&] { return (viewOf(node).id >= 0) == present; }));
        notices = 0;
        ASSERT_TRUE(waitFor(kWait, [&] { return notices > 0; }));
        const auto now = processesOf(app.pid());
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now.front().id, first.id);
    };
    sameProcessAfter("open b MONO=550", "korbelin-tone-app.b", true);
    sameProcessAfter("close a", "korbelin-tone-app.a", false);
    app.send("close b");
    EXPECT_TRUE(waitFor(kWait, [&] { return processesOf(app.pid()).empty(); }));
}

TEST_F(PipeWireProcessTest, ApplicationTapHearsAReplacedStreamWithoutARebuild) {
    ToneApp app;
    app.send("open a FL=440,FR=660");
    ASSERT_TRUE(waitFor(kWait, [&] { return processesOf(app.pid()).size() == 1; }));
    RoutingPlan::LoopTap loop;
    loop.global = false;
    loop.processes = {processesOf(app.pid()).front().id};
    const RoutingPlan plan = tapPlan(loop);

    EngineController controller;
    routeLoopToB1(controller);
    ASSERT_NO_THROW(controller.start(plan, true));
    const AudioObjectID aggregate = controller.aggregate();
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    std::string heard;
    EXPECT_TRUE(hears(b1, {{{440, kTone}}}, {{{660, kTone}}}, kWait, &heard)) << heard;

    // A track change: the old stream goes, a new one comes.
    app.send("close a\nopen b FL=550,FR=770");
    EXPECT_TRUE(hears(b1, {{{550, kTone}}}, {{{770, kTone}}}, kWait, &heard)) << heard;
    // The plan made from the process list would be the same: nothing to rebuild.
    ASSERT_EQ(processesOf(app.pid()).size(), 1u);
    EXPECT_EQ(processesOf(app.pid()).front().id, loop.processes.front());
    EXPECT_EQ(controller.aggregate(), aggregate);
}

// The server hands a new stream the global id of one that just went. A
// stream moved to the muting sink is known by its serial, so its successor
// with the same id is moved too, not taken for the one already moved.
TEST_F(PipeWireProcessTest, MutedTapMovesAStreamThatReusesAGoneStreamsId) {
    RoutingPlan::LoopTap loop;
    loop.muteOriginal = true;
    EngineController controller;
    routeLoopToB1(controller);
    ASSERT_NO_THROW(controller.start(tapPlan(loop), true));
    ToneApp app;
    app.send("open a FL=440,FR=660");
    ASSERT_TRUE(waitFor(
        kWait, [] { return onlyFeeds(viewOf("korbelin-tone-app.a"), "korbelin.loopback."); }));
    const int id = viewOf("korbelin-tone-app.a").id;

    // Both changes reach this program in one round of events: its event
    // loop does not run until the server shows the new stream.
    app.send("close a\nopen b FL=550,FR=770");
    NodeView b;
    for (int i = 0; i < 100 && b.id < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        b = viewOf("korbelin-tone-app.b");
    }
    ASSERT_GE(b.id, 0);
    if (b.id != id) GTEST_SKIP() << "the server gave the new stream a fresh id";

    EXPECT_TRUE(waitFor(kWait, [] {
        return onlyFeeds(viewOf("korbelin-tone-app.b"), "korbelin.loopback.");
    })) << viewOf("korbelin-tone-app.b").feeds.join(", ").toStdString();
    StreamRecorder b1(QStringLiteral("Korbelin_B1"));
    std::string heard;
    EXPECT_TRUE(hears(b1, {{{550, kTone}}}, {{{770, kTone}}}, kWait, &heard)) << heard;
}

} // namespace
