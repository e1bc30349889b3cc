// Korbelin's MIDI node in the private session: a MIDI source linked by its
// name (pw-midiplay of a file of control changes) reaches the port's queue
// as parsed events and wakes the main thread, the same source coming again
// is linked again, and what the port sends reaches a MIDI sink linked the
// same way (pw-mididump).
#include "pw_session.h"

#include "audio/hal/midi_port.h"

#include <QFile>
#include <QRegularExpression>

namespace {

class PipeWireMidiTest : public PipeWireTest {};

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
    port->linkControllers({});
    port->setOnReceived(nullptr);
    port->setOnLinked(nullptr);
}

} // namespace
