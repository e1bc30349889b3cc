// Sending applications' playback to an output through the bus and
// korbelinctl, on the null system, which records every move it is asked for.
#include "engine/kr_state.h"
#include "tests/remote/bus_fixture.h"

#include <QDBusVariant>

namespace {

using Moves = std::vector<std::pair<AudioObjectID, QString>>;

QString errorText(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

class AppRoutesTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        // One application with a helper process, and pw-play.
        m_player = null().addProcess(
            {4201, QStringLiteral("org.example.player"), QStringLiteral("Lejátszó"), true});
        m_helper = null().addProcess(
            {4202, QStringLiteral("org.example.player.worker"), QStringLiteral("Lejátszó"), false});
        m_pwPlay =
            null().addProcess({4203, QStringLiteral("pw-cat"), QStringLiteral("pw-play"), true});
        m_model->processListChanged();
    }
    AudioObjectID m_player = 0, m_helper = 0, m_pwPlay = 0;
};

// Applications by identifier or by the name people see, targets by UID, by
// name or "default", letter case aside; anything else is refused unmoved.
TEST_F(AppRoutesTest, MovesEveryStreamOfTheNamedApplicationOrRefuses) {
    const struct {
        const char* app;
        const char* target;
        Moves moves;      // what the system is asked for
        const char* says; // part of the refusal; null when it moves
    } rows[] = {
        {"PW-PLAY", "Korbelin_Input", {{m_pwPlay, "Korbelin_Input"}}, nullptr},
        {"lejátszó",
         "korbelin aux",
         {{m_player, "Korbelin_AUX"}, {m_helper, "Korbelin_AUX"}},
         nullptr},
        {"org.example.player",
         "Null Output",
         {{m_player, "null.output"}, {m_helper, "null.output"}},
         nullptr},
        {"pw-cat", "DEFAULT", {{m_pwPlay, ""}}, nullptr},
        {"pw-recorder", "default", {}, "Nincs ilyen hangot adó alkalmazás: pw-recorder"},
        {"pw-play", "Korbelin_B1", {}, "Nincs ilyen kimenet: Korbelin_B1"}, // a recording device
        {"pw-play", "Korbelin_Input_Tap", {}, "Nincs ilyen kimenet"},       // the mixer's own side
        {"pw-play", "null.input", {}, "Nincs ilyen kimenet"},
        {"pw-play", "", {}, "Nincs ilyen kimenet"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.app) + " → " + r.target);
        const size_t before = null().outputMoves().size();
        const QDBusMessage reply =
            call("MoveApp", {QString::fromUtf8(r.app), QString::fromUtf8(r.target)});
        const Moves all = null().outputMoves();
        EXPECT_EQ(Moves(all.begin() + long(before), all.end()), r.moves);
        if (r.says)
            EXPECT_TRUE(errorText(reply).contains(QString::fromUtf8(r.says)))
                << errorText(reply).toStdString();
        else
            EXPECT_EQ(errorOf(reply), "") << errorText(reply).toStdString();
    }
}

// The list says where each plays, and korbelinctl moves by the same rules.
TEST_F(AppRoutesTest, KorbelinctlListsWhereApplicationsPlayAndMovesThem) {
    EXPECT_EQ(ctl({"app", "pw-play", "output", "Korbelin_Input"}).status, 0);
    const Run list = ctl({"apps"});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, "Lejátszó\tdefault\tAlapértelmezett kimenet\tszól\n"
                        "pw-play\tKorbelin_Input\tKorbelin Input\tszól\n");

    const Run back = ctl({"app", "pw-play", "output", "default"});
    EXPECT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_TRUE(ctl({"apps"}).out.contains("pw-play\tdefault\t"));

    const Run unknown = ctl({"app", "nincs-ilyen", "output", "default"});
    EXPECT_NE(unknown.status, 0);
    EXPECT_TRUE(unknown.err.contains("Nincs ilyen hangot adó alkalmazás"))
        << unknown.err.toStdString();
    const Run malformed = ctl({"app", "pw-play", "Korbelin_Input"});
    EXPECT_NE(malformed.status, 0);
    EXPECT_TRUE(malformed.err.contains("app ALKALMAZÁS output CÉL")) << malformed.err.toStdString();
    EXPECT_EQ(null().outputMoves().size(), 2u);
}

// What the loopback strip takes with the original muted, it moves itself:
// two programs moving one stream would fight, so such streams stay put.
TEST_F(AppRoutesTest, StreamsTheLoopbackMutesAreNotMoved) {
    StripModel* loop = m_model->strips()[KR_LOOP_STRIP];
    loop->setMuteOriginal(true);
    const struct {
        CA::LoopSource source;
        bool pwPlayHeld, playerHeld;
    } rows[] = {
        {CA::LoopSource::app(QStringLiteral("pw-cat")), true, false},
        {CA::LoopSource::system(), true, true},
        {CA::LoopSource::off(), false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.source.text().toStdString());
        loop->setLoopSource(r.source);
        const QVariantList apps = qdbus_cast<QVariantList>(call("Apps").arguments().value(0));
        ASSERT_EQ(apps.size(), 2);
        QVariantMap held;
        for (const QVariant& app : apps) {
            const QVariantMap entry = qdbus_cast<QVariantMap>(app);
            held[entry.value("name").toString()] = entry.value("held");
        }
        EXPECT_EQ(!held.value("pw-play").toString().isEmpty(), r.pwPlayHeld);
        EXPECT_EQ(!held.value("Lejátszó").toString().isEmpty(), r.playerHeld);

        const size_t before = null().outputMoves().size();
        const QDBusMessage reply = call("MoveApp", {"pw-play", "Korbelin_AUX"});
        EXPECT_EQ(null().outputMoves().size(), before + (r.pwPlayHeld ? 0 : 1));
        EXPECT_EQ(errorText(reply).contains("Loopback sáv veszi fel"), r.pwPlayHeld)
            << errorText(reply).toStdString();
    }
}

} // namespace
