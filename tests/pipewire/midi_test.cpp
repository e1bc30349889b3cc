// Korbelin's MIDI node in the private session: a MIDI source linked by its
// name (pw-midiplay of a file of control changes) reaches the port's queue
// as parsed events and wakes the main thread, the same source coming again
// is linked again, and what the port sends reaches a MIDI sink linked the
// same way (pw-mididump). A hardware controller behind PipeWire's MIDI
// bridge is linked by its port's alias and again after it was unplugged.
#include "pw_session.h"

#include "audio/engine_controller.h"
#include "audio/hal/midi_port.h"
#include "audio/hal/pipewire/pw_midi_buffers.h"
#include "audio/hal/pipewire/pw_midi_node.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <atomic>
#include <pipewire/pipewire.h>

namespace {

// A stand-in for PipeWire's ALSA MIDI bridge: one node "Midi-Bridge" whose
// ports come and go as USB controllers are plugged in and out, each
// carrying the controller's name as its alias. Runs on a thread loop of its
// own; its process callback runs there too, so ports can be removed safely.
class FakeBridge {
public:
    static constexpr const char* kAlias = "Fake Kontrol:Fake Kontrol MIDI 1";

    FakeBridge() {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("korbelin-fake-bridge", nullptr);
        static const pw_filter_events events = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.process = &FakeBridge::process;
            return e;
        }();
        pw_thread_loop_lock(m_loop);
        m_filter = pw_filter_new_simple(
            pw_thread_loop_get_loop(m_loop), "Midi-Bridge",
            pw_properties_new(PW_KEY_NODE_NAME, "Midi-Bridge", PW_KEY_MEDIA_CLASS, "Midi/Bridge",
                              PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr),
            &events, this);
        m_ok = pw_filter_connect(m_filter, PW_FILTER_FLAG_NONE, nullptr, 0) >= 0;
        pw_thread_loop_unlock(m_loop);
        m_ok = m_ok && pw_thread_loop_start(m_loop) >= 0;
    }
    ~FakeBridge() {
        pw_thread_loop_stop(m_loop);
        pw_filter_destroy(m_filter);
        pw_thread_loop_destroy(m_loop);
    }
    bool ok() const { return m_ok; }

    void plug() {
        pw_thread_loop_lock(m_loop);
        m_capture = addPort(PW_DIRECTION_OUTPUT, "Fake Kontrol MIDI 1 (capture)");
        m_playback = addPort(PW_DIRECTION_INPUT, "Fake Kontrol MIDI 1 (playback)");
        pw_thread_loop_unlock(m_loop);
    }
    void unplug() {
        pw_thread_loop_lock(m_loop);
        pw_filter_remove_port(m_capture);
        pw_filter_remove_port(m_playback);
        m_capture = m_playback = nullptr;
        pw_thread_loop_unlock(m_loop);
    }
    // The control change CC 9 with `value` goes out on the next cycle.
    void send(uint8_t value) { m_toSend.store(value); }
    // The last value of CC 7 that reached the controller; -1 none.
    int heard() const { return m_heard.load(); }

private:
    void* addPort(pw_direction direction, const char* name) {
        return pw_filter_add_port(m_filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                  pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi",
                                                    PW_KEY_PORT_NAME, name, PW_KEY_PORT_ALIAS,
                                                    kAlias, nullptr),
                                  nullptr, 0);
    }

    static void process(void* data, spa_io_position*) {
        auto* self = static_cast<FakeBridge*>(data);
        if (self->m_capture) self->write();
        if (self->m_playback) self->read();
    }
    void write() {
        const int value = m_toSend.exchange(-1);
        const uint8_t cc[3] = {0xB0, 9, uint8_t(value)};
        hal::pwmidi::writeCycle(m_capture, [&](auto&& add) {
            if (value >= 0) add(cc, 3);
        });
    }
    void read() {
        hal::pwmidi::readCycle(m_playback, [&](const uint8_t* bytes, uint32_t size) {
            if (size >= 3 && bytes[0] == 0xB0 && bytes[1] == 7) m_heard.store(bytes[2]);
        });
    }

    pw_thread_loop* m_loop = nullptr;
    pw_filter* m_filter = nullptr;
    void* m_capture = nullptr;  // thread loop
    void* m_playback = nullptr; // thread loop
    std::atomic<int> m_toSend{-1};
    std::atomic<int> m_heard{-1};
    bool m_ok = false;
};

// The state pw-dump gives the node named `name` ("running", "suspended"…);
// empty when there is none.
QString nodeState(const char* name) {
    const QJsonArray objects = QJsonDocument::fromJson(runTool("pw-dump", {})).array();
    for (const QJsonValue& o : objects) {
        const QJsonObject info = o.toObject().value("info").toObject();
        if (info.value("props").toObject().value("node.name").toString() == QLatin1String(name))
            return info.value("state").toString();
    }
    return {};
}

// The controller's CC 9 with `value`, sent until the port has it, is the
// last event the port received.
bool controlHeard(hal::MidiPort& port, FakeBridge& bridge, uint8_t value) {
    using midi::Event;
    std::vector<Event> heard;
    const bool arrived = PipeWireTest::waitFor(10, [&] {
        bridge.send(value); // again until linked
        PipeWireTest::runFor(0.05);
        port.received().drain([&](const Event& e) { heard.push_back(e); });
        return !heard.empty();
    });
    return arrived && heard.back() == Event{Event::Kind::controlChange, 0, 9, value};
}

// Feedback CC 7 with `value`, sent until the controller has it.
bool feedbackHeard(hal::MidiPort& port, FakeBridge& bridge, uint8_t value) {
    return PipeWireTest::waitFor(10, [&] {
        port.toSend().push({0xB0, 7, value});
        PipeWireTest::runFor(0.05);
        return bridge.heard() == value;
    });
}

class PipeWireMidiTest : public PipeWireTest {
protected:
    // The port outlives each test: nothing of a test's is left on it, even
    // when an assertion ended the test early.
    void TearDown() override {
        if (hal::MidiPort* port = IsSkipped() ? nullptr : sys().midiPort()) {
            port->linkControllers({});
            port->setOnReceived(nullptr);
            port->setOnLinked(nullptr);
        }
        PipeWireTest::TearDown();
    }
    // The port, emptied, counting its link announcements in `links`, with
    // the bridge plugged in and linked by its alias; null when it cannot be.
    hal::MidiPort* linkedToBridge(FakeBridge& bridge, int& links) {
        hal::MidiPort* port = sys().midiPort();
        if (!port || !bridge.ok()) return nullptr;
        port->received().drain([](const midi::Event&) {});
        port->setOnLinked([&links] { ++links; });
        bridge.plug();
        const QString name = QString::fromUtf8(FakeBridge::kAlias);
        EXPECT_TRUE(waitFor(10, [&] { return port->controllers().contains(name); }))
            << port->controllers().join(", ").toStdString();
        port->linkControllers({name});
        return port;
    }
};

TEST_F(PipeWireMidiTest, AControllerLinkedByNameIsHeardAndFeedbackReachesASinkByName) {
    hal::MidiPort* port = sys().midiPort();
    ASSERT_NE(port, nullptr);
    port->received().drain([](const midi::Event&) {});
    int wakes = 0, links = 0;
    port->setOnReceived([&] { ++wakes; });
    port->setOnLinked([&] { ++links; });
    // pw-midiplay's stream is linked by nobody but us.
    port->linkControllers({QStringLiteral("pw-midiplay"), QStringLiteral("midi-dump")});

    const QString dumped = tempPath(QStringLiteral("midi-dump.txt"));
    Client dump(QStringLiteral("sh"), {"-c", "exec pw-mididump > '" + dumped + "'"});
    const QString file = midiFile(QStringLiteral("cc.mid"),
                                  {{0xB0, 7, 0}, {0xB0, 7, 64}, {0xB0, 7, 127}, {0x90, 36, 100}});
    auto player = std::make_unique<Client>(QStringLiteral("pw-midiplay"),
                                           QStringList{"-P", "{ node.autoconnect = false }", file});

    using midi::Event;
    const std::vector<Event> expected = {{Event::Kind::controlChange, 0, 7, 0},
                                         {Event::Kind::controlChange, 0, 7, 64},
                                         {Event::Kind::controlChange, 0, 7, 127},
                                         {Event::Kind::noteOn, 0, 36, 100}};
    std::vector<Event> heard;
    EXPECT_TRUE(waitFor(20, [&] {
        port->received().drain([&](const Event& e) { heard.push_back(e); });
        return heard.size() >= expected.size();
    }));
    EXPECT_EQ(heard, expected);
    EXPECT_GT(wakes, 0) << "the main thread is woken when MIDI arrives";

    // The controller goes and comes again as a new node of the same name.
    EXPECT_TRUE(waitFor(5, [&] { return links > 0; }));
    player->stop();
    const int linksBefore = links;
    const QString again = midiFile(QStringLiteral("again.mid"), {{0xB0, 8, 42}});
    player = std::make_unique<Client>(QStringLiteral("pw-midiplay"),
                                      QStringList{"-P", "{ node.autoconnect = false }", again});
    heard.clear();
    EXPECT_TRUE(waitFor(20, [&] {
        port->received().drain([&](const Event& e) { heard.push_back(e); });
        return !heard.empty();
    }));
    EXPECT_EQ(heard, (std::vector<Event>{{Event::Kind::controlChange, 0, 8, 42}}));
    EXPECT_TRUE(waitFor(5, [&] { return links > linksBefore; })) << "announced as linked again";

    // Feedback: sent until the sink's dump shows it (its link may come later).
    QByteArray text;
    EXPECT_TRUE(waitFor(20, [&] {
        port->toSend().push({0xB0, 7, 99});
        runFor(0.2);
        QFile f(dumped);
        text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return QString::fromUtf8(text).contains(
            QRegularExpression(QStringLiteral("Controller.*controller +7\\b.*value +99")));
    })) << text.toStdString();

    // A whole queue of feedback at once (every value after a scene load,
    // say) arrives whole, over as many cycles as it takes.
    int queued = 0;
    while (port->toSend().push({0xB0, 9, uint8_t(queued % 128)})) ++queued;
    const auto dumpedBurst = [&] {
        QFile f(dumped);
        const QString all =
            f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        int n = 0;
        for (auto it = QRegularExpression(QStringLiteral("controller +9\\b")).globalMatch(all);
             it.hasNext(); it.next())
            ++n;
        return n;
    };
    EXPECT_TRUE(waitFor(10, [&] { return dumpedBurst() >= queued; }))
        << dumpedBurst() << " of " << queued;
}

// Without a controller the node is not scheduled, so the data thread is
// woken once per cycle, for the engine alone; a linked one makes it run.
TEST_F(PipeWireMidiTest, TheMidiNodeRunsOnlyWhileAControllerIsLinked) {
    hal::MidiPort* port = sys().midiPort();
    ASSERT_NE(port, nullptr);
    port->linkControllers({});
    const char* node = hal::PwMidiNode::kNodeName;
    EXPECT_TRUE(waitFor(10, [&] {
        const QString state = nodeState(node);
        return !state.isEmpty() && state != QLatin1String("running");
    })) << nodeState(node).toStdString();

    Client dump(QStringLiteral("pw-mididump"), {});
    port->linkControllers({QStringLiteral("midi-dump")});
    EXPECT_TRUE(waitFor(10, [&] { return nodeState(node) == QLatin1String("running"); }))
        << nodeState(node).toStdString();

    port->linkControllers({});
    EXPECT_TRUE(waitFor(10, [&] { return nodeState(node) != QLatin1String("running"); }))
        << nodeState(node).toStdString();
}

// A USB controller through the MIDI bridge: offered and linked by its port's
// alias; unplugged and plugged in again, it is linked again, told every
// value again, and heard.
TEST_F(PipeWireMidiTest, AControllerOnTheBridgeIsLinkedAgainWhenPluggedInAgain) {
    int links = 0;
    FakeBridge bridge;
    hal::MidiPort* port = linkedToBridge(bridge, links);
    ASSERT_NE(port, nullptr);
    const QString name = QString::fromUtf8(FakeBridge::kAlias);

    EXPECT_TRUE(controlHeard(*port, bridge, 11));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 21));
    EXPECT_TRUE(waitFor(5, [&] { return links > 0; }));

    bridge.unplug();
    EXPECT_TRUE(waitFor(10, [&] { return !port->controllers().contains(name); }));
    const int before = links;
    bridge.plug();
    EXPECT_TRUE(waitFor(10, [&] { return links > before; })) << "announced as linked again";
    EXPECT_TRUE(controlHeard(*port, bridge, 12));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 22));
}

// While an engine runs, the MIDI ports ride on its node (the MIDI node of
// their own goes), so the data thread wakes once per cycle with a
// controller linked too; the controller's links outlive every change the
// engine takes in place, move to the new node of a rebuild, and go back to
// the MIDI node when it stops.
TEST_F(PipeWireMidiTest, WhileAnEngineRunsTheMidiPortsRideOnItsNodeAndKeepTheirLinks) {
    int links = 0;
    FakeBridge bridge;
    hal::MidiPort* port = linkedToBridge(bridge, links);
    ASSERT_NE(port, nullptr);
    const char* own = hal::PwMidiNode::kNodeName;
    EXPECT_TRUE(controlHeard(*port, bridge, 11));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 21));
    EXPECT_FALSE(nodeState(own).isEmpty());

    RoutingPlan plan;
    plan.strips.resize(KR_STRIPS);
    plan.buses.resize(KR_BUSES);
    plan.bufferFrames = 1024;
    plan.strips[0] = RoutingPlan::Source{QStringLiteral("korbelin_test_mic"), 0, 1};
    plan.buses[0] = RoutingPlan::Sink{QStringLiteral("korbelin_test_speakers"), 0};
    EngineController controller;
    ASSERT_NO_THROW(controller.start(plan, true));
    const AudioObjectID aggregate = controller.aggregate();
    EXPECT_TRUE(waitFor(10, [&] { return nodeState(own).isEmpty(); }))
        << "the MIDI node is still there";
    EXPECT_FALSE(port->controllers().contains(QStringLiteral("Korbelin Engine")));
    EXPECT_TRUE(controlHeard(*port, bridge, 12));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 22));
    ASSERT_TRUE(waitFor(5, [&] { return links > 0; }));
    const int linked = links;

    struct Change {
        const char* what;
        std::function<void(RoutingPlan&)> make;
    };
    const Change changes[] = {
        {"the strip's sides swapped", [](RoutingPlan& p) { p.strips[0]->left = 1; }},
        {"the loopback tap on", [](RoutingPlan& p) { p.loop = RoutingPlan::LoopTap{}; }},
        {"another buffer size", [](RoutingPlan& p) { p.bufferFrames = 256; }},
    };
    for (uint8_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(changes[i].what);
        changes[i].make(plan);
        ASSERT_NO_THROW(controller.start(plan, true));
        EXPECT_EQ(controller.aggregate(), aggregate) << "the engine was rebuilt";
        EXPECT_TRUE(controlHeard(*port, bridge, uint8_t(30 + i)));
        EXPECT_TRUE(feedbackHeard(*port, bridge, uint8_t(40 + i)));
    }
    EXPECT_EQ(links, linked) << "the controller was linked anew";

    // A1 off makes the microphone the clock: a new node, which the ports
    // move to, while the old one stops serving them.
    plan.buses[0].reset();
    ASSERT_NO_THROW(controller.start(plan, true));
    EXPECT_NE(controller.aggregate(), aggregate) << "the engine was not rebuilt";
    EXPECT_TRUE(controlHeard(*port, bridge, 14));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 24));

    controller.stop();
    EXPECT_TRUE(waitFor(10, [&] { return !nodeState(own).isEmpty(); }))
        << "no MIDI node once the engine stopped";
    EXPECT_TRUE(controlHeard(*port, bridge, 13));
    EXPECT_TRUE(feedbackHeard(*port, bridge, 23));
}

} // namespace
