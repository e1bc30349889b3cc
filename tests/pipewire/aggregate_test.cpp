// The aggregate device as the engine controller sees it: its waits keep the
// window alive, and its channel layout holds while sub-devices come and go.
#include "pw_session.h"

#include "audio/ca/catalogue.h"
#include "audio/hal/pipewire/pw_connection.h"
#include "audio/hal/pipewire/pw_engine_node.h"
#include "audio/hal/pipewire/pw_link_set.h"

#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

QVariantMap aggregateOf(const QStringList& subDevices, const QString& uid) {
    QVariantList subs;
    for (const QString& s : subDevices) subs.append(QVariantMap{{kAudioSubDeviceUIDKey, s}});
    return {{kAudioAggregateDeviceNameKey, "Korbelin Engine"},
            {kAudioAggregateDeviceUIDKey, uid},
            {kAudioAggregateDeviceSubDeviceListKey, subs}};
}

class PipeWireAggregateTest : public PipeWireTest {};

// Each call that waits for the server lets the event loop run meanwhile: a
// timer due at once fires before the call returns.
TEST_F(PipeWireAggregateTest, WaitsForTheServerKeepTheEventLoopTurning) {
    AudioObjectID aggregate = 0;
    struct Step {
        const char* what;
        std::function<void()> call;
    };
    const Step steps[] = {
        {"create",
         [&] {
             const auto r = sys().createAggregateDevice(
                 aggregateOf({"korbelin_test_speakers"}, "hu.korbelin.engine.waits"));
             ASSERT_TRUE(r.ok());
             aggregate = r.value;
         }},
        {"buffer size", [&] { sys().setBufferFrameSize(aggregate, 64); }},
        {"destroy", [&] { EXPECT_EQ(sys().destroyAggregateDevice(aggregate), 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        step.call();
        EXPECT_TRUE(fired);
        waitFor(1, [&] { return fired; }); // a missed timer must not reach the next step
    }
}

// The engine's channel offsets are counted from the aggregate's sub-device
// list; a device that goes keeps its node ports, so it must keep its place.
TEST_F(PipeWireAggregateTest, VanishedSubDeviceKeepsItsChannelsUntilRebuilt) {
    auto hot = std::make_unique<Client>(
        QStringLiteral("pw-loopback"),
        QStringList{"--playback-props", "media.class=Audio/Source node.name=korbelin_test_gone",
                    "--capture-props", "node.autoconnect=false"});
    ASSERT_TRUE(waitFor(10, [] {
        const auto id = CA::deviceID("korbelin_test_gone");
        return id && CA::channelCount(*id, true) == 2;
    }));
    const auto r = sys().createAggregateDevice(
        aggregateOf({"korbelin_test_gone", "Korbelin_Input_Tap"}, "hu.korbelin.engine.vanishing"));
    ASSERT_TRUE(r.ok());
    hot.reset();
    ASSERT_TRUE(waitFor(10, [] { return !CA::deviceID("korbelin_test_gone"); }));

    // As the controller walks it: UID and channel count of each sub-device.
    int offset = 0, inputTap = -1;
    QStringList uids;
    for (AudioObjectID sub :
         CA::objectList(r.value, kAudioAggregateDevicePropertyActiveSubDeviceList)) {
        const auto uid = CA::string(sub, kAudioDevicePropertyDeviceUID);
        if (!uid) continue;
        uids << *uid;
        if (*uid == "Korbelin_Input_Tap") inputTap = offset;
        offset += CA::channelCount(sub, true);
    }
    EXPECT_EQ(uids, QStringList({"korbelin_test_gone", "Korbelin_Input_Tap"}));
    EXPECT_EQ(inputTap, 2);
    EXPECT_EQ(CA::channelCount(r.value, true), 4);
    EXPECT_EQ(sys().destroyAggregateDevice(r.value), 0);
}

} // namespace

// A link the server refuses changes nothing in the graph, so nothing else
// would make the aggregate try again: the link set says when to, at growing
// intervals, and keeps asking for as long as the link is wanted. (A session
// manager still configuring a node on a busy machine refuses for seconds.)
TEST_F(PipeWireAggregateTest, RefusedLinksAreAskedForAgainLaterAndLater) {
    hal::PwConnection connection;
    ASSERT_TRUE(connection.open());
    bool reconciling = false;
    std::vector<int> refusals; // the delay each refusal asked for
    int early = -1;            // what a reconcile before the delay asked for
    hal::PwLinkSet links(connection, [&](int ms) {
        if (reconciling) {
            early = ms;
        } else {
            refusals.push_back(ms);
        }
    });
    const std::vector<hal::PwLinkSet::Want> nowhere{{999990, 999991, 999992, 999993}};
    const auto reconcile = [&] {
        reconciling = true;
        links.reconcile(nowhere);
        reconciling = false;
    };
    for (size_t attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // Asked for again once its time has come, and refused again.
        ASSERT_TRUE(waitFor(10, [&] {
            reconcile();
            return refusals.size() == attempt;
        }));
        EXPECT_FALSE(links.established(nowhere[0]));
        if (attempt > 1) {
            EXPECT_GT(refusals[attempt - 1], refusals[attempt - 2]);
        }
        // Asked again too soon: no new request, only the time left.
        early = -1;
        reconcile();
        EXPECT_TRUE(connection.sync(2000));
        EXPECT_EQ(refusals.size(), attempt);
        EXPECT_GT(early, 0);
        EXPECT_LE(early, refusals.back());
    }
    // No longer wanted: forgotten, and nothing more is asked for.
    reconcile();
    links.reconcile({});
    EXPECT_EQ(links.size(), 0u);
}

// A staged port is linked, and carries data, cycles before the callback
// reads it; once the node switches to it, what it carries is heard, cycle
// after cycle. (The mixer in front of it lends it one buffer, which a cycle
// left unread once kept for good: one stale cycle, then silence.)
TEST_F(PipeWireAggregateTest, AnInputLinkedCyclesBeforeTheSwitchIsHeardAfterIt) {
    hal::PwConnection connection;
    ASSERT_TRUE(connection.open());
    const QByteArray name = "korbelin_test_staged_node";
    hal::PwEngineNode node(connection, 1, name, 1, 0);
    std::atomic<uint64_t> heard{0}; // cycles whose first input carried the tone
    const AudioDeviceIOProc proc = [](AudioObjectID, const AudioTimeStamp*,
                                      const AudioBufferList* in, const AudioTimeStamp*,
                                      AudioBufferList*, const AudioTimeStamp*, void* data) {
        const AudioBuffer& b = in->mBuffers[0];
        const auto* s = static_cast<const float*>(b.mData);
        float peak = 0;
        for (size_t i = 0; i < b.mDataByteSize / sizeof(float); ++i)
            peak = std::max(peak, std::fabs(s[i]));
        if (peak > 0.2f) static_cast<std::atomic<uint64_t>*>(data)->fetch_add(1);
        return OSStatus(0);
    };
    hal::PwEngineNode::Procs procs{};
    procs[0] = {proc, &heard};
    node.setProcs(procs);
    ASSERT_TRUE(node.connect());
    ASSERT_TRUE(waitFor(10, [&] { return node.cycles() > 0; }));
    auto player = play(toneFile(440, 0.3, 60), QStringLiteral("korbelin_test_mic_feed"));

    ASSERT_TRUE(node.stagePorts({-1}, {}, false));
    const QString staged = QString::fromLatin1(name + ':' + node.stagedNames(false)[0]);
    ASSERT_TRUE(waitFor(10, [&] { return runTool("pw-link", {"-i"}).contains(staged.toUtf8()); }));
    runTool("pw-link", {"korbelin_test_mic:capture_FL", staged});
    ASSERT_TRUE(waitFor(10, [&] {
        return runTool("pw-link", {"-l", "-i"})
            .contains(staged.toUtf8() + "\n  |<- korbelin_test_mic:capture_FL");
    }));
    // The link carries the tone to the port for a while, unread.
    const uint64_t linked = node.cycles();
    ASSERT_TRUE(waitFor(10, [&] { return node.cycles() >= linked + 20; }));
    EXPECT_EQ(heard.load(), 0u) << "the first port, unlinked, was heard";

    node.switchPorts(nullptr);
    EXPECT_TRUE(waitFor(10, [&] { return heard.load() >= 20; }))
        << "the tone was heard in " << heard.load() << " cycles";
    node.dropUnused();
}
