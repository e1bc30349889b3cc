// The mixer's bus interface, called through a real (private) session bus.
#include "engine/kr_state.h"
#include "model/meter_model.h"
#include "model/midi_control.h"
#include "model/settings_files.h"
#include "tests/media/file_size_limit.h"
#include "tests/media/own_file_rights.h"
#include "tests/model/distinct_state.h"
#include "tests/remote/bus_fixture.h"

#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <cmath>

namespace {

// Wraps a value as a D-Bus variant, the form these tests use for the value argument of SetStrip
// and SetBus. The inner type is kept, so v("-6") travels as a string and v(0.25) as a double, and
// both forms get exercised. Arguments of a fixed type, such as the flag of SetRoute, are passed
// bare.
QVariant v(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

// Each value is written over the bus and then read back from the model, from the engine's atomics,
// or from both. Looking at the engine as well catches a value that reaches the model but is never
// passed on to the sound.
TEST_F(BusTest, StripAndBusValuesReachTheModelAndTheEngine) {
    kr_engine* e = m_model->engine();

    EXPECT_EQ(errorOf(call("SetStrip", {"3", "gain", v("-6")})), "");
    EXPECT_EQ(m_model->strips()[3]->gainDb(), -6.0f);
    EXPECT_EQ(e->strips[3].gain_db.load(), -6.0f);

    // By name, with a typed value, and the minus sign the window shows.
    EXPECT_EQ(errorOf(call("SetStrip", {"mikrofon", "pan", v(0.25)})), "");
    EXPECT_EQ(e->strips[0].pan.load(), 0.25f);
    // The minus here is the Unicode sign U+2212, not the ASCII hyphen of "-6" above. Retyping it
    // as a hyphen would leave the test passing but no longer covering that sign.
    EXPECT_EQ(errorOf(call("SetStrip", {"0", "low", v(QStringLiteral("−3.5"))})), "");
    EXPECT_EQ(m_model->strips()[0]->eqLow(), -3.5f);

    // The reply carries the state after the toggle, so a strip that began unmuted answers true.
    const QDBusMessage toggled = call("ToggleStrip", {"0", "mute"});
    ASSERT_EQ(errorOf(toggled), "");
    EXPECT_TRUE(toggled.arguments().value(0).toBool());
    EXPECT_EQ(e->strips[0].mute.load(), 1);

    // Routes are indexed in the order A1, A2, A3, B1, B2, so B1 is index 3 and "a2" is index 1,
    // matched whatever its case. The expected list holds only index 1, so it also shows that
    // clearing B1 and setting A2 left the other three sends off.
    EXPECT_EQ(errorOf(call("SetRoute", {"6", "B1", false})), "");
    EXPECT_EQ(errorOf(call("SetRoute", {"6", "a2", true})), "");
    EXPECT_EQ(m_model->strips()[6]->routes(), (QList<bool>{false, true, false, false, false}));
    EXPECT_EQ(e->strips[6].route[1].load(), 1);
    EXPECT_EQ(e->strips[6].route[3].load(), 0);

    EXPECT_EQ(errorOf(call("SetBus", {"A1", "gain", v("-3")})), "");
    EXPECT_EQ(e->buses[0].gain_db.load(), -3.0f);
    const QDBusMessage bus = call("ToggleBus", {"4", "mono"});
    EXPECT_TRUE(bus.arguments().value(0).toBool());
    EXPECT_TRUE(m_model->buses()[4]->mono());

    const QDBusMessage strip = call("GetStrip", {"3"});
    // A map in a reply arrives as a QDBusArgument still to be unpacked, so qdbus_cast is needed
    // before its keys can be looked up.
    const QVariantMap read = qdbus_cast<QVariantMap>(strip.arguments().value(0));
    EXPECT_EQ(read.value("gainDb").toDouble(), -6.0);
    EXPECT_EQ(read.value("kind").toString(), "virtualInput");

    // Nothing here touches routing, so no rebuild ran or waits to run.
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);
}

// The order matters: the engine is stopped first, so the new rate and buffer size are only stored,
// and the one StartEngine picks up both. That is why a single start is counted and its report
// shows 44100 and 256 together.
TEST_F(BusTest, EngineRateAndBufferGoThroughTheModelsRules) {
    EXPECT_EQ(errorOf(call("StopEngine")), "");
    EXPECT_EQ(m_model->status().kind, EngineStatus::Kind::stopped);
    EXPECT_TRUE(m_model->userStopped());

    // While the user has stopped the engine a new rate is kept but starts nothing.
    EXPECT_EQ(errorOf(call("SetSampleRate", {44100.0})), "");
    EXPECT_EQ(m_model->sampleRate(), 44100.0);
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);

    // The cast fixes the D-Bus type as a 64-bit integer; a plain int would be sent as a 32-bit
    // one.
    EXPECT_EQ(errorOf(call("SetBufferFrames", {qlonglong(256)})), "");
    EXPECT_EQ(errorOf(call("StartEngine")), "");
    ASSERT_TRUE(m_model->status().isRunning());
    EXPECT_FALSE(m_model->userStopped());
    EXPECT_EQ(m_starts, 1); // the user's start, and only that
    EXPECT_EQ(m_model->status().report.sampleRate, 44100);
    EXPECT_EQ(m_model->status().report.bufferFrames, 256);

    const QVariantMap status = qdbus_cast<QVariantMap>(call("Status").arguments().value(0));
    EXPECT_EQ(status.value("state").toString(), "running");
    // The delay in the text is the buffer's length at this rate: 256 / 44100 s is 5.80 ms.
    EXPECT_EQ(status.value("text").toString(), "Fut · 44100 Hz · 256 minta (5.8 ms)");
    // Noise suppression's delay at this rate: one 10 ms block.
    EXPECT_EQ(status.value("denoiseLatencyFrames").toLongLong(), 441);
}

// The steps feed each other: the recording supplies the path and the file for the player, and the
// player needs a running engine. The engine is therefore stopped only at the end, for the refused
// play.
TEST_F(BusTest, RecordingAndPlayerAreDrivenRemotely) {
    QTemporaryDir folder;
    m_model->setRecordFolder(folder.path());
    EXPECT_EQ(errorOf(call("SetRecordSource", {"B2"})), "");
    // A bus name is turned into its index: B2 is the last of the five buses, counted from 0.
    EXPECT_EQ(m_model->recordSource(), 4);
    EXPECT_EQ(errorOf(call("SetRecordFormat", {"wav16"})), "");

    const QDBusMessage started = call("StartRecording");
    ASSERT_EQ(errorOf(started), "");
    const QString path = started.arguments().value(0).toString();
    EXPECT_TRUE(path.contains("Korbelin B2")) << path.toStdString();
    EXPECT_TRUE(m_model->isRecording());
    // Long enough that the player below is still playing when paused.
    ASSERT_TRUE(waitFor([&] { return m_model->meters()->recordSeconds() >= 2.0; }));
    const QDBusMessage stopped = call("StopRecording");
    // Stopping returns the same path as starting did, so a client that did not start the recording
    // can still learn where it went.
    EXPECT_EQ(stopped.arguments().value(0).toString(), path);
    EXPECT_TRUE(QFileInfo(path).size() > 44);

    // The recording just made is a real file the player can load.
    EXPECT_EQ(errorOf(call("PlayerLoad", {path})), "");
    EXPECT_EQ(m_model->playerState(), TapePlayer::State::stopped);
    EXPECT_EQ(errorOf(call("PlayerPlay")), "");
    EXPECT_EQ(m_model->playerState(), TapePlayer::State::playing);
    EXPECT_EQ(errorOf(call("PlayerPause")), "");
    EXPECT_EQ(m_model->playerState(), TapePlayer::State::paused);
    EXPECT_EQ(errorOf(call("PlayerStop")), "");
    EXPECT_EQ(m_model->playerState(), TapePlayer::State::stopped);

    // With the engine stopped, a play request fails with the model's message.
    call("StopEngine");
    const QDBusMessage refused = call("PlayerPlay");
    // The request itself is well formed and only the mixer's state forbids it, so the error is
    // kFailed and not kInvalidArgument.
    EXPECT_EQ(errorOf(refused), Remote::kFailed);
    EXPECT_EQ(refused.errorMessage(), "A lejátszáshoz futnia kell a hangmotornak.");
}

TEST_F(BusTest, MetersAreSentOnlyWhileSomeoneWatches) {
    // The spy sits on the service object itself, not on a bus client, so it counts what the
    // service emits even when nobody is listening.
    QSignalSpy spy(m_service.get(), &MixerService::MetersChanged);

    // Nobody asked: a moving meter sends nothing, however many meter passes
    // (which run as often as the sending would) go by.
    m_model->meters()->setCpuLoad(0.5f);
    const int64_t ticks = m_model->meterTicks();
    ASSERT_TRUE(waitFor([&] { return m_model->meterTicks() >= ticks + 5; }));
    EXPECT_EQ(spy.count(), 0);

    {
        // The watcher gets a connection of its own so that it can leave the bus without ending the
        // fixture's. The block around it matters: Qt closes a named connection only once the last
        // QDBusConnection object for it is gone, so this one must be out of scope before
        // disconnectFromBus below. The call is asynchronous so that this thread can go on handling
        // events until the reply comes.
        QDBusConnection listener =
            QDBusConnection::connectToBus(busAddress(), QStringLiteral("meter-listener"));
        QDBusPendingCall pending = listener.asyncCall(QDBusMessage::createMethodCall(
            Remote::kService, Remote::kPath, Remote::kInterface, QStringLiteral("WatchMeters")));
        ASSERT_TRUE(waitFor([&] { return pending.isFinished(); }));
    }
    ASSERT_TRUE(waitFor([&] { return spy.count() >= 1; })) << "the first reading is sent at once";
    const QVariantMap first = spy.last().value(0).toMap();
    // Two values, left and right, for each of the 7 strips, and below for each of the 5 buses.
    EXPECT_EQ(first.value("strips").value<QList<double>>().size(), 14);
    EXPECT_EQ(first.value("buses").value<QList<double>>().size(), 10);

    // At most 30 a second, however often the meters move.
    spy.clear();
    QElapsedTimer clock;
    clock.start();
    // The load takes a new value as the clock advances, so there is nearly always something fresh
    // to send and only the rate limit holds the count down. Events are processed in each turn, as
    // timers and signals would otherwise not run.
    while (clock.elapsed() < 500) {
        m_model->meters()->setCpuLoad(float(clock.elapsed()) / 1000.0f);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    EXPECT_GT(spy.count(), 0);
    // Half a second at 30 a second makes 15 readings; the limit of 17 leaves a little room for
    // timing at the edges.
    EXPECT_LE(spy.count(), 17);

    // A watcher that leaves the bus without a word is dropped.
    QDBusConnection::disconnectFromBus(QStringLiteral("meter-listener"));
    // Waits until the given number of further meter passes has gone by, counted from the moment of
    // the call.
    const auto passes = [&](int count) {
        const int64_t from = m_model->meterTicks();
        return waitFor([&] { return m_model->meterTicks() >= from + count; });
    };
    // News of the departure takes a while to arrive, so the check is repeated until one whole
    // round stays silent. Two different loads are set in a round because at least one of them must
    // differ from the reading sent last; a single unchanged value could look like silence while
    // the watcher was still served.
    ASSERT_TRUE(waitFor([&] {
        spy.clear();
        m_model->meters()->setCpuLoad(0.25f);
        passes(2);
        m_model->meters()->setCpuLoad(0.75f);
        passes(2);
        return spy.count() == 0;
    }));
}

// Each reading on its own strip, bus and side, as a client reads it and as
// korbelinctl prints it.
TEST_F(BusTest, MetersReportEachStripAndBusOnItsOwnSide) {
    // A stopped engine's meters are not read: the readings stay where the
    // test puts them.
    ASSERT_EQ(errorOf(call("StopEngine")), "");
    const auto power = [](float base, int times) {
        float result = 1;
        for (int k = 0; k < times; ++k) result *= base; // exact for these bases
        return result;
    };
    MeterModel& meters = *m_model->meters();
    QList<double> strips, buses, reduction;
    QList<StereoLevel> stripLevels, busLevels;
    QList<float> reductions;
    for (int i = 0; i < KR_STRIPS; ++i) {
        const float left = power(0.5f, i + 1);
        const float right = i == 6 ? 0.0f : power(0.75f, i + 1);
        stripLevels << StereoLevel{left, right};
        reductions << -1.5f * float(i + 1);
        strips << left << right;
        reduction << -1.5 * (i + 1);
    }
    for (int b = 0; b < KR_BUSES; ++b) {
        const float left = power(0.625f, b + 1);
        const float right = power(0.375f, b + 1);
        busLevels << StereoLevel{left, right};
        buses << left << right;
    }
    meters.setStrips(stripLevels);
    meters.setBuses(busLevels);
    meters.setReduction(reductions);
    meters.setCpuLoad(0.4375f);
    const int64_t ticks = m_model->meterTicks();
    ASSERT_TRUE(waitFor([&] { return m_model->meterTicks() >= ticks + 2; }));

    const QVariantMap read = qdbus_cast<QVariantMap>(call("Meters").arguments().value(0));
    EXPECT_EQ(qdbus_cast<QList<double>>(read.value("strips")), strips);
    EXPECT_EQ(qdbus_cast<QList<double>>(read.value("buses")), buses);
    EXPECT_EQ(qdbus_cast<QList<double>>(read.value("reduction")), reduction);
    EXPECT_EQ(read.value("cpu").toDouble(), 0.4375);

    const Run shown = ctl({"meters"});
    EXPECT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, "0:-6.0/-2.5 1:-12.0/-5.0 2:-18.1/-7.5 3:-24.1/-10.0 4:-30.1/-12.5 "
                         "5:-36.1/-15.0 6:-42.1/-inf A1:-4.1/-8.5 A2:-8.2/-17.0 A3:-12.2/-25.6 "
                         "B1:-16.3/-34.1 B2:-20.4/-42.6 CPU 44%\n");
}

// Every refused call names its error and leaves the mixer as it was.
TEST_F(BusTest, BadArgumentsAreRefusedAndChangeNothing) {
    // One refused call: the method and its arguments, the D-Bus error name expected, and a
    // fragment the message must contain. The fragment need not be the whole message.
    struct Case {
        const char* method;
        QVariantList args;
        const char* error;
        const char* says;
    };
    const QString missing = QDir::temp().filePath("korbelin-no-such-file.wav");
    // Several rows sit just outside a limit: strip "7" when the last is 6, bus "5" when the last
    // is 4, a gain of 13 when 12 is the most. A new rule for an argument needs a row here.
    const std::vector<Case> cases = {
        {"SetStrip", {"7", "gain", v(0)}, Remote::kInvalidArgument, "Nincs ilyen sáv: 7"},
        {"SetStrip", {"Nincs ilyen", "gain", v(0)}, Remote::kInvalidArgument, "Nincs ilyen sáv"},
        {"SetStrip", {"0", "gain", v("nan")}, Remote::kInvalidArgument, "Érvénytelen szám"},
        {"SetStrip", {"0", "gain", v(std::nan(""))}, Remote::kInvalidArgument, "Érvénytelen szám"},
        {"SetStrip", {"0", "gain", v(13)}, Remote::kInvalidArgument, "-60 és 12 között"},
        {"SetStrip", {"0", "pan", v("-1.5")}, Remote::kInvalidArgument, "-1 és 1 között"},
        {"SetStrip", {"0", "gate", v(true)}, Remote::kInvalidArgument, "Érvénytelen szám"},
        {"SetStrip", {"0", "volume", v(1)}, Remote::kInvalidArgument, "Ismeretlen paraméter"},
        {"SetStrip", {"0", "mute", v("maybe")}, Remote::kInvalidArgument, "be (on) vagy ki"},
        {"SetStrip",
         {"0", "device", v("no.such.device")},
         Remote::kInvalidArgument,
         "Ismeretlen vagy nem választható eszköz"},
        {"SetStrip",
         {"0", "device", v("Korbelin_Input_Tap")},
         Remote::kInvalidArgument,
         "nem választható eszköz"},
        {"SetStrip", {"0", "channels", v("3+4")}, Remote::kInvalidArgument, "nincs 3+4"},
        {"SetStrip",
         {"3", "device", v("Null Input")},
         Remote::kInvalidArgument,
         "csak hardveres sávon"},
        {"SetStrip", {"0", "loop", v("off")}, Remote::kInvalidArgument, "csak a loopback"},
        {"SetStrip", {"6", "loop", v("app:")}, Remote::kInvalidArgument, "app:<név>"},
        {"SetStrip",
         {"6", "loop", v("app:nincs-ilyen")},
         Remote::kInvalidArgument,
         "Nincs ilyen hangot adó alkalmazás: nincs-ilyen"},
        // Names and identifiers end up in the saved state and in terminals.
        {"SetStrip",
         {"1", "name", v(QString(100000, QLatin1Char('x')))},
         Remote::kInvalidArgument,
         "legfeljebb 64 karakter"},
        {"SetStrip",
         {"1", "name", v(QStringLiteral("\x1b]0;Gitár\x07"))},
         Remote::kInvalidArgument,
         "vezérlőkaraktert"},
        {"SetStrip",
         {"6", "loop", v(QStringLiteral("app:") + QString(300, QLatin1Char('a')))},
         Remote::kInvalidArgument,
         "legfeljebb 255 karakter"},
        {"SetStrip",
         {"6", "loop", v(QStringLiteral("app:org.ex\nApp"))},
         Remote::kInvalidArgument,
         "vezérlőkarakter nélkül"},
        {"ToggleStrip", {"0", "gain"}, Remote::kInvalidArgument, "Nem kapcsoló"},
        {"SetRoute", {"0", "C1", true}, Remote::kInvalidArgument, "Nincs ilyen busz: C1"},
        {"SetBus", {"5", "gain", v(0)}, Remote::kInvalidArgument, "Nincs ilyen busz"},
        {"SetBus", {"B1", "device", v("Null Output")}, Remote::kInvalidArgument, "az A buszokon"},
        {"SetBus", {"A1", "channels", v("3-4")}, Remote::kInvalidArgument, "nincs 3-4"},
        {"SetSampleRate", {22050.0}, Remote::kInvalidArgument, "Nem választható mintavétel"},
        {"SetBufferFrames", {qlonglong(100)}, Remote::kInvalidArgument, "pufferméret"},
        {"SetRecordFormat", {"mp3"}, Remote::kInvalidArgument, "Ismeretlen formátum: mp3"},
        {"PlayerLoad", {QStringLiteral("relative.wav")}, Remote::kInvalidArgument, "abszolút"},
        {"PlayerLoad", {missing}, Remote::kInvalidArgument, "nem található"},
        {"PlayerSeek", {1.0}, Remote::kFailed, "Nincs betöltött fájl."},
        {"LoadScene", {"Nincs"}, Remote::kInvalidArgument, "Nincs ilyen jelenet: Nincs"},
        {"SaveScene", {"  "}, Remote::kInvalidArgument, "nem lehet üres"},
    };
    for (const Case& c : cases) {
        // Many rows share a method, so the trace adds the first argument to help tell which one
        // failed.
        SCOPED_TRACE(std::string(c.method) + " " + c.args.value(0).toString().toStdString());
        // The state is taken anew for each row, so one call that wrongly changes something fails
        // its own row without failing the ones after it.
        const MixerState before = m_model->currentState();
        const QDBusMessage reply = call(QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(errorOf(reply), QString::fromLatin1(c.error));
        // The fragments hold accented letters and must be decoded as UTF-8; reading them as
        // Latin-1 would garble them and the search would miss.
        EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(c.says)))
            << reply.errorMessage().toStdString();
        EXPECT_EQ(m_model->currentState(), before);
        distinct::expectEngineHolds(m_model->engine(), before);
    }
    EXPECT_TRUE(m_model->status().isRunning());
    // Checked once after all the rows: a refused device, rate or buffer size must not have asked
    // for a rebuild either.
    EXPECT_FALSE(m_model->rebuildPending());
    EXPECT_EQ(m_starts, 0);
}

TEST_F(BusTest, ASecondMixerCannotTakeTheName) {
    MixerModel other(false);
    SceneBook scenes(other);
    MixerService second(other, scenes);
    QString why;
    // The new connection name makes the second mixer a separate peer on the same bus. On the first
    // mixer's own connection the name would already be owned by the asker, and the refusal could
    // not be tested.
    EXPECT_FALSE(second.publish(
        QDBusConnection::connectToBus(busAddress(), QStringLiteral("second-mixer")), &why));
    EXPECT_TRUE(why.contains(Remote::kService)) << why.toStdString();
    // The first one still answers.
    EXPECT_EQ(errorOf(call("Status")), "");
}

// A standard D-Bus client (GLib's gdbus, not korbelinctl) hears every property
// change as org.freedesktop.DBus.Properties.PropertiesChanged.
TEST_F(BusTest, PropertyChangesAreAnnouncedToStandardClients) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        << "gdbus (libglib2.0-bin) is missing: scripts/deps installs it";
    QProcess monitor;
    monitor.setProcessEnvironment(childEnvironment());
    monitor.start(QStringLiteral("gdbus"),
                  {"monitor", "--session", "--dest", QString::fromLatin1(Remote::kService)});
    QByteArray heard;
    const auto hears = [&](const QByteArray& text, int ceilingMs = 15000) {
        return waitFor(
            [&] {
                heard += monitor.readAllStandardOutput();
                return heard.contains(text);
            },
            ceilingMs);
    };
    ASSERT_TRUE(hears("is owned by")) << heard.toStdString();
    // The monitor may learn the owner before its own subscription holds, and
    // then misses what is sent meanwhile: a probe goes out until it is heard.
    bool subscribed = false;
    for (int probe = 1; probe <= 100 && !subscribed; ++probe) {
        const QString text = QStringLiteral("figyel %1").arg(probe);
        m_model->setMessage(text);
        subscribed = hears("'Message': <'" + text.toUtf8() + "'>", 300);
    }
    ASSERT_TRUE(subscribed) << heard.toStdString();
    m_model->clearMessage();
    ASSERT_TRUE(hears("'Message': <''>")) << heard.toStdString();
    heard.clear();

    EXPECT_EQ(errorOf(call("StopEngine")), "");
    EXPECT_TRUE(hears("'Running': <false>")) << heard.toStdString();
    EXPECT_EQ(errorOf(call("SetSampleRate", {44100.0})), "");
    EXPECT_TRUE(hears("'SampleRate': <44100.0>")) << heard.toStdString();
    EXPECT_EQ(errorOf(call("SetBufferFrames", {qlonglong(256)})), "");
    EXPECT_TRUE(hears("'BufferFrames': <int64 256>")) << heard.toStdString();
    m_model->setMessage(QStringLiteral("Próba"));
    EXPECT_TRUE(hears("'Message': <'Próba'>")) << heard.toStdString();
    // Only what changed is announced.
    EXPECT_FALSE(heard.contains("'Recording'")) << heard.toStdString();
    monitor.terminate();
    monitor.waitForFinished();
}

// The loopback takes an application by the name people see, not only by its
// program's identifier; korbelinctl lists them and warns about a silent one.
TEST_F(BusTest, LoopbackTakesApplicationsByTheirNames) {
    // The second field is the identifier the loop source stores, the third is the name people see,
    // and the last tells whether it is sounding now.
    null().addProcess({4101, QStringLiteral("pacat"), QStringLiteral("paplay"), true});
    null().addProcess({4102, QStringLiteral("pw-cat"), QStringLiteral("pw-play"), false});
    m_model->processListChanged();
    ASSERT_EQ(m_model->loopApps().size(), 2u);

    // What is written, the loop source the strip must then hold, and whether a message is
    // expected. "app:PW-PLAY" matches the name pw-play regardless of case, is stored as
    // "app:pw-cat", and warns because that application is silent.
    const struct {
        const char* written;
        const char* taken;
        bool warned;
    } cases[] = {{"app:paplay", "app:pacat", false},
                 {"app:PW-PLAY", "app:pw-cat", true},
                 {"app:pacat", "app:pacat", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Without this the warning from the second row would still stand in the third, which
        // expects none.
        m_model->clearMessage();
        EXPECT_EQ(errorOf(call("SetStrip", {"6", "loop", v(QString::fromLatin1(c.written))})), "");
        EXPECT_EQ(m_model->strips()[KR_LOOP_STRIP]->loopSource().text(), c.taken);
        EXPECT_EQ(m_model->message().has_value(), c.warned);
    }

    const Run list = ctl({"loop-apps"});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    // The fields are name, identifier and, only for an application that is sounding, "szól"; the
    // silent one's line ends after two.
    EXPECT_EQ(list.out, "paplay\tpacat\tszól\npw-play\tpw-cat\n");
    const Run silent = ctl({"strip", "6", "loop", "app:pw-play"});
    // Choosing a silent application is allowed, so the command succeeds and the warning goes to
    // the error output only.
    EXPECT_EQ(silent.status, 0) << silent.err.toStdString();
    EXPECT_TRUE(silent.err.contains("pw-play most nem ad hangot")) << silent.err.toStdString();
}

// Channel numbers as typed, however large: refused by what was written, not
// by a number that overflowed on the way.
TEST_F(BusTest, ChannelNumbersOfAnySizeAreRefusedAsWritten) {
    const struct {
        const char* target; // a strip index, or a bus label
        const char* written;
        const char* says;
    } rows[] = {
        {"0", "2147483647", nullptr},
        {"0", "2147483648", nullptr},
        {"0", "-2147483648", nullptr},
        {"0", "4294967298", nullptr},
        {"0", "99999999999999999999", nullptr},
        {"0", "0", nullptr},
        {"0", "1025", nullptr},
        {"0", "1+2147483647", nullptr},
        {"0", "2147483647+1", nullptr},
        {"0", "-2147483648+2", nullptr},
        {"0", "1023+1024", "nincs 1023+1024 csatornája"}, // in range: the device lacks them
        {"A1", "2147483647", nullptr},
        {"A1", "2147483647-2147483648", nullptr},
        {"A1", "-2147483647", nullptr},
        {"A1", "4294967297", nullptr},
        {"A1", "1025-1026", nullptr},
        {"A1", "1024", nullptr},
        {"A1", "1023-1024", "nincs 1023-1024 csatornapárja"},
    };
    for (const auto& row : rows) {
        const bool bus = QByteArray(row.target).startsWith('A');
        SCOPED_TRACE(std::string(row.target) + " " + row.written);
        const MixerState before = m_model->currentState();
        const QDBusMessage reply =
            call(bus ? "SetBus" : "SetStrip", {row.target, "channels", v(row.written)});
        EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
        if (row.says)
            EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(row.says)))
                << reply.errorMessage().toStdString();
        else
            EXPECT_TRUE(reply.errorMessage().endsWith(QStringLiteral("nem: ") + row.written))
                << reply.errorMessage().toStdString();
        EXPECT_EQ(m_model->currentState(), before);
    }
    const Run shown = ctl({"bus", "A1", "channels", "2147483647"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.err, "korbelinctl: A kimeneti csatornapár \"1-2\", \"3-4\", … lehet, nem: "
                         "2147483647\n");
}

// A controller's name is one line of `midi list`: the names the saved state
// would not keep are refused, by the same rule.
TEST_F(BusTest, MidiControllerNamesTheSavedStateWouldNotKeepAreRefused) {
    ASSERT_EQ(errorOf(call("SetMidiControllers", {QStringList{"nanoKONTROL2"}})), "");
    const QString refused[] = {
        QStringLiteral("nano\nKONTROL2"),
        QStringLiteral("nano\tKONTROL2"),
        QStringLiteral("nano\rKONTROL2"),
        QStringLiteral("nano\x1b[2JKONTROL2"),
        QStringLiteral("nano\x7fKONTROL2"),
        QStringLiteral("na") + QChar(0x85) + QStringLiteral("no"),
        QStringLiteral("  "),
        QString(300, QLatin1Char('x')),
    };
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        const QDBusMessage reply =
            call("SetMidiControllers", {QStringList{QStringLiteral("Launch Control"), name}});
        EXPECT_EQ(errorOf(reply), Remote::kInvalidArgument);
        EXPECT_TRUE(reply.errorMessage().startsWith("Érvénytelen MIDI-eszköznév"))
            << reply.errorMessage().toStdString();
        EXPECT_EQ(m_model->midi()->settings().controllers, QStringList{"nanoKONTROL2"});
    }
    // Spaces inside stay, around go; every name is one line.
    ASSERT_EQ(errorOf(call("SetMidiControllers", {QStringList{" Launch  Control XL\n", "nano"}})),
              "");
    EXPECT_EQ(ctl({"midi", "list"}).out, "Vezérlő: Launch  Control XL\nVezérlő: nano\n");
}

// A disk too full for a file's header: the start fails with the file named,
// nothing records and no empty file is left.
TEST_F(BusTest, ARecordingStartOnAFullDiskFails) {
    QTemporaryDir folder;
    m_model->setRecordFolder(folder.path());
    ASSERT_EQ(errorOf(call("SetRecordFormat", {"wav24"})), "");
    ASSERT_TRUE(waitFor([&] { return !m_model->savePending(); }));
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.set());
        const QDBusMessage reply = call("StartRecording");
        EXPECT_EQ(errorOf(reply), Remote::kFailed);
        EXPECT_TRUE(reply.errorMessage().startsWith(
            "Nem sikerült létrehozni a felvételi fájlt: " + folder.path() + "/Korbelin A1 "))
            << reply.errorMessage().toStdString();
    }
    EXPECT_FALSE(m_model->isRecording());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    const QDBusMessage started = call("StartRecording");
    ASSERT_EQ(errorOf(started), "");
    EXPECT_TRUE(QFileInfo::exists(started.arguments().value(0).toString()));
    call("StopRecording");
}

// A value is answered once it holds; its save follows, and when the save
// fails the message line says so in Hungarian, naming what could not be
// written. korbelinctl's help tells a script as much.
TEST_F(BusTest, AFailedSaveIsToldInHungarianWithItsPath) {
    const QString state = SettingsFiles::mixerStatePath();
    const QString folder = QFileInfo(state).absolutePath();
    ASSERT_TRUE(m_model->saveNow());
    const struct {
        bool fileReadOnly;
        QString says;
    } rows[] = {
        {false, "a mappába nem írható: " + folder + " (nincs hozzá jogosultság)"},
        {true, "a fájl nem írható: " + state + " (nincs hozzá jogosultság)"},
    };
    const auto writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileReadOnly);
        m_model->clearMessage();
        ASSERT_TRUE(QFile::setPermissions(
            state,
            QFile::ReadOwner | (row.fileReadOnly ? QFile::Permissions() : QFile::WriteOwner)));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        {
            OwnFileRights rights;
            ASSERT_TRUE(rights.set() || geteuid() != 0);
            EXPECT_EQ(errorOf(call("SetStrip", {"0", "gain", v(-5)})), "");
            EXPECT_EQ(m_model->strips()[0]->gainDb(), -5.0f) << "the value holds at once";
            ASSERT_TRUE(waitFor([&] { return !m_model->savePending(); }));
        }
        QFile::setPermissions(folder, writable);
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(qdbus_cast<QVariantMap>(call("Status").arguments().value(0))
                      .value("message")
                      .toString(),
                  "A beállítások mentése nem sikerült: " + row.says + ".");
        EXPECT_TRUE(
            ctl({"status"}).out.contains("Üzenet: A beállítások mentése nem sikerült: " + row.says))
            << "korbelinctl status shows it";
        m_model->strips()[0]->setGainDb(0);
        ASSERT_TRUE(m_model->saveNow());
    }
    EXPECT_TRUE(ctl({"--help"}).out.contains("A parancs a mentés előtt sikerrel tér vissza"));
}
