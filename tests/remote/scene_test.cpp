// Scenes: named copies of the whole mixer, loaded as one change.
#include "engine/kr_state.h"
#include "model/settings_files.h"
#include "tests/media/file_size_limit.h"
#include "tests/model/distinct_state.h"
#include "tests/remote/bus_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <functional>

// Every field of every strip and bus differs from its neighbours and from
// the state loaded over it, so a value the scene loses or takes from the
// wrong place shows.
TEST_F(BusTest, SceneRoundTripRestoresEveryValue) {
    const MixerState talk = distinct::state(0);
    m_model->restore(talk);
    ASSERT_EQ(errorOf(call("SaveScene", {"Talk"})), "");

    m_model->restore(distinct::state(1));
    ASSERT_EQ(m_model->currentState(), distinct::state(1));

    // A person typing the name need not match its case or spacing.
    ASSERT_EQ(errorOf(call("LoadScene", {"talk "})), "");
    EXPECT_EQ(m_model->currentState(), talk);
    distinct::expectEngineHolds(m_model->engine(), talk);
    // The rebuild for the new devices and rate leaves the values alone.
    ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending() && m_starts > 0; }));
    EXPECT_EQ(m_model->currentState(), talk);
    distinct::expectEngineHolds(m_model->engine(), talk);
}

TEST_F(BusTest, SceneLoadRestoresAndAppliesAtOnce) {
    m_model->strips()[0]->setGainDb(-7.25f);
    m_model->strips()[0]->setMono(true);
    m_model->buses()[0]->setMute(true);
    const MixerState saved = m_model->currentState();
    ASSERT_EQ(errorOf(call("SaveScene", {"Zene"})), "");

    m_model->strips()[0]->setGainDb(0);
    m_model->strips()[0]->setMono(false);
    m_model->buses()[0]->setMute(false);
    ASSERT_FALSE(m_model->rebuildPending());
    ASSERT_EQ(m_starts, 0);
    // The changes are saved before the scene comes back.
    ASSERT_TRUE(waitFor([&] { return !m_model->savePending(); }));
    ASSERT_NE(decodeMixerState(*loadStoredMixerState()), saved);

    ASSERT_EQ(errorOf(call("LoadScene", {"Zene"})), "");
    EXPECT_EQ(m_model->currentState(), saved);
    kr_engine* e = m_model->engine();
    EXPECT_EQ(e->strips[0].gain_db.load(), -7.25f);
    EXPECT_EQ(e->strips[0].mono.load(), 1);
    EXPECT_EQ(e->buses[0].mute.load(), 1);
    // Sound values alone never rebuild; one save follows, of the scene's values.
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_TRUE(waitFor([&] {
        const std::optional<QByteArray> stored = loadStoredMixerState();
        return stored && decodeMixerState(*stored) == saved;
    }));
    EXPECT_EQ(m_starts, 0);
}

TEST_F(BusTest, SceneLoadRebuildsOnlyWhenTheRoutingDiffers) {
    struct Case {
        const char* what;
        std::function<void(MixerModel&)> change;
        int rebuilds;
    };
    const std::vector<Case> cases = {
        {"gains",
         [](MixerModel& m) {
             m.strips()[1]->setGainDb(-20);
             m.buses()[2]->setGainDb(-4);
         },
         0},
        {"a send to a bus", [](MixerModel& m) { m.strips()[1]->toggleRoute(0); }, 0},
        {"a device",
         [](MixerModel& m) { m.strips()[1]->setDeviceUID(QStringLiteral("null.input")); }, 1},
        {"the loopback source",
         [](MixerModel& m) { m.strips()[6]->setLoopSource(CA::LoopSource::off()); }, 1},
        {"the rate", [](MixerModel& m) { m.setSampleRate(44100); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(errorOf(call("SaveScene", {"Before"})), "");
        c.change(*m_model);
        ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));
        ASSERT_TRUE(m_model->status().isRunning());
        const MixerState changed = m_model->currentState();
        ASSERT_EQ(errorOf(call("SaveScene", {"After"})), "");

        ASSERT_EQ(errorOf(call("LoadScene", {"Before"})), "");
        ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));
        m_starts = 0;
        ASSERT_EQ(errorOf(call("LoadScene", {"After"})), "");
        EXPECT_EQ(m_model->currentState(), changed);
        // A rebuild is asked for at once or not at all; waiting for it runs it.
        EXPECT_EQ(m_model->rebuildPending(), c.rebuilds > 0);
        ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));
        EXPECT_EQ(m_starts, c.rebuilds);
        EXPECT_TRUE(m_model->status().isRunning());
        call("LoadScene", {"Before"});
        ASSERT_TRUE(waitFor([&] { return !m_model->rebuildPending(); }));
    }
}

TEST_F(BusTest, ScenesAreListedRenamedAndDeletedAndBadOnesSkipped) {
    ASSERT_EQ(errorOf(call("SaveScene", {"zene"})), "");
    ASSERT_EQ(errorOf(call("SaveScene", {"Beszélgetés"})), "");
    ASSERT_EQ(errorOf(call("SaveScene", {"AC/DC \\ mix"})), "");
    // A document nobody can read sits beside them; the next start reads it.
    {
        QJsonObject scenes =
            QJsonDocument::fromJson(*SettingsFiles::read(SettingsFiles::scenesPath())).object();
        scenes.insert(QStringLiteral("Broken"), QJsonObject{{QStringLiteral("strips"), 1}});
        ASSERT_TRUE(
            SettingsFiles::write(SettingsFiles::scenesPath(), QJsonDocument(scenes).toJson()));
    }
    unpublish();
    ASSERT_TRUE(publish());
    QSignalSpy changed(m_scenes.get(), &SceneBook::scenesChanged);
    EXPECT_EQ(call("Scenes").arguments().value(0).toStringList(),
              (QStringList{"AC/DC \\ mix", "Beszélgetés", "zene"}));
    EXPECT_EQ(m_model->message(),
              std::optional<QString>("A(z) „Broken” jelenet nem olvasható, kihagyva."));
    EXPECT_EQ(errorOf(call("LoadScene", {"Broken"})), Remote::kInvalidArgument);

    EXPECT_EQ(errorOf(call("RenameScene", {"zene", "Beszélgetés"})), Remote::kInvalidArgument);
    EXPECT_EQ(errorOf(call("RenameScene", {"zene", "Zene"})), "");
    EXPECT_EQ(errorOf(call("DeleteScene", {"AC/DC \\ mix"})), "");
    EXPECT_EQ(errorOf(call("DeleteScene", {"AC/DC \\ mix"})), Remote::kInvalidArgument);
    EXPECT_EQ(call("Scenes").arguments().value(0).toStringList(),
              (QStringList{"Beszélgetés", "Zene"}));
    EXPECT_EQ(changed.count(), 2);
    // The unreadable one stays in the file as it was, for whoever can read it.
    const QJsonObject stored =
        QJsonDocument::fromJson(*SettingsFiles::read(SettingsFiles::scenesPath())).object();
    EXPECT_EQ(stored.value(QStringLiteral("Broken")),
              QJsonValue(QJsonObject{{QStringLiteral("strips"), 1}}));
}

// A full disk: every change of the scenes fails with an error reply, and the
// file keeps what it held.
TEST_F(BusTest, SceneChangesThatCannotBeWrittenFailAndChangeNothing) {
    ASSERT_EQ(errorOf(call("SaveScene", {"Zene"})), "");
    ASSERT_EQ(errorOf(call("SaveScene", {"Játék"})), "");
    const QByteArray before = *SettingsFiles::read(SettingsFiles::scenesPath());
    const std::vector<std::pair<const char*, QVariantList>> calls = {
        {"SaveScene", {"Új"}},
        {"SaveScene", {"Zene"}},
        {"DeleteScene", {"Zene"}},
        {"RenameScene", {"Zene", "Mese"}},
    };
    {
        FileSizeLimit limit(512);
        ASSERT_TRUE(limit.set());
        for (const auto& [method, args] : calls) {
            SCOPED_TRACE(method);
            const QDBusMessage reply = call(QString::fromLatin1(method), args);
            EXPECT_EQ(errorOf(reply), Remote::kFailed);
            EXPECT_TRUE(
                reply.errorMessage().startsWith(QStringLiteral("A jelenetek mentése nem sikerült")))
                << reply.errorMessage().toStdString();
        }
    }
    EXPECT_EQ(*SettingsFiles::read(SettingsFiles::scenesPath()), before);
    EXPECT_EQ(call("Scenes").arguments().value(0).toStringList(), (QStringList{"Játék", "Zene"}));
    EXPECT_EQ(errorOf(call("RenameScene", {"Zene", "Mese"})), "");
}

// A scenes file cut short is kept aside before the next save replaces it.
TEST_F(BusTest, AnUnreadableScenesFileIsKeptAndTold) {
    ASSERT_EQ(errorOf(call("SaveScene", {"Zene"})), "");
    const QByteArray cut = SettingsFiles::read(SettingsFiles::scenesPath())->left(100);
    ASSERT_TRUE(SettingsFiles::write(SettingsFiles::scenesPath(), cut));
    unpublish();
    ASSERT_TRUE(publish());

    EXPECT_EQ(call("Scenes").arguments().value(0).toStringList(), QStringList());
    const QString message = m_model->message().value_or(QString());
    const qsizetype at = message.indexOf(QStringLiteral("Az eredeti fájl: "));
    ASSERT_GE(at, 0) << message.toStdString();
    const QString copy = message.mid(at + 17);
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("Korbelin.Scenes.rejected-")));
    EXPECT_EQ(SettingsFiles::read(copy), cut);
    ASSERT_EQ(errorOf(call("SaveScene", {"Új"})), "");
    EXPECT_EQ(SettingsFiles::read(copy), cut);
    QFile::remove(copy);
}
