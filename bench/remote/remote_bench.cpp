// What remote control costs a script: one gain change through the session
// bus (in-process client and the korbelinctl program), and a scene load until
// the engine holds its values, without and with a rebuild. A private
// dbus-daemon and the null audio system; wall-clock times, medians over the
// repetitions (--benchmark_repetitions).
#include "engine/kr_state.h"
#include "model/mixer_model.h"
#include "model/scene_book.h"
#include "remote/mixer_service.h"
#include "remote/remote_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

// The one setup the benchmarks share: a private bus, the mixer model and its service, all in this
// process. Members are destroyed in reverse order, so the scene book goes before the model it was
// built on, and the temporary folder goes last.
struct Rig {
    QTemporaryDir home;
    QProcess daemon;
    QString address;
    std::unique_ptr<MixerModel> model;
    std::unique_ptr<SceneBook> scenes;
    std::unique_ptr<MixerService> service;

    // The environment has to be set before its readers exist: QDBusConnection::sessionBus()
    // connects once, on first use, to whatever DBUS_SESSION_BUS_ADDRESS holds then. Child
    // processes such as korbelinctl inherit it too.
    Rig() {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qputenv("KORBELIN_AUDIO", "null");
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        daemon.waitForStarted();
        // Wait for a whole line, since the pipe may deliver the address in pieces.
        while (!daemon.canReadLine())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        model = std::make_unique<MixerModel>(true);
        scenes = std::make_unique<SceneBook>(*model);
        service = std::make_unique<MixerService>(*model, *scenes);
        service->publish(QDBusConnection::sessionBus());
        until([&] { return model->status().isRunning(); });
    }
    // The service goes first, so that no bus call reaches a model that is shutting down; the
    // daemon outlives both.
    ~Rig() {
        service.reset();
        model->shutdown();
        daemon.kill();
        daemon.waitForFinished();
    }
    // Polls without sleeping and has no time limit. Running the event loop here is what lets the
    // service answer, as it lives on this same thread.
    template <class F> static void until(F done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

// Built on the first call, when main's QCoreApplication already exists. Gains and scenes carry
// over from one benchmark to the next.
Rig& rig() {
    static Rig instance;
    return instance;
}

double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) * 1e-9;
}

void BM_GainThroughTheBus(benchmark::State& state) {
    Rig& r = rig();
    // A connection of its own, so that calls travel through the daemon; Qt delivers a call to its
    // own connection locally.
    QDBusConnection client = QDBusConnection::connectToBus(r.address, QStringLiteral("bench"));
    float gain = -1;
    for (auto _ : state) {
        // Runs -2, -3 … -59, -1, -2, so each call changes the gain. Whole numbers survive the trip
        // through text, which allows the exact comparison below.
        gain = gain <= -59 ? -1 : gain - 1;
        QDBusMessage call = QDBusMessage::createMethodCall(
            Remote::kService, Remote::kPath, Remote::kInterface, QStringLiteral("SetStrip"));
        call.setArguments({QStringLiteral("3"), QStringLiteral("gain"),
                           QVariant::fromValue(QDBusVariant(QString::number(gain)))});
        QElapsedTimer clock;
        clock.start();
        // A blocking call would stall the thread that has to answer it.
        QDBusPendingCall pending = client.asyncCall(call);
        Rig::until([&] { return pending.isFinished(); });
        state.SetIterationTime(seconds(clock));
        if (r.model->engine()->strips[3].gain_db.load() != gain)
            state.SkipWithError("the engine did not get the gain");
    }
}
BENCHMARK(BM_GainThroughTheBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GainThroughKorbelinctl(benchmark::State& state) {
    Rig& r = rig();
    float gain = -1;
    for (auto _ : state) {
        gain = gain <= -59 ? -1 : gain - 1;
        QProcess ctl;
        QElapsedTimer clock;
        clock.start();
        ctl.start(QStringLiteral(KORBELINCTL_PATH),
                  {QStringLiteral("strip"), QStringLiteral("3"), QStringLiteral("gain"),
                   QString::number(gain)});
        // The time covers process start, the bus call and exit.
        Rig::until([&] { return ctl.state() == QProcess::NotRunning; });
        state.SetIterationTime(seconds(clock));
        if (ctl.exitCode() != 0 || r.model->engine()->strips[3].gain_db.load() != gain)
            state.SkipWithError("korbelinctl failed");
    }
}
BENCHMARK(BM_GainThroughKorbelinctl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Two scenes differing in gains only, or also in the buffer size (a rebuild).
void BM_SceneLoad(benchmark::State& state) {
    Rig& r = rig();
    const bool rebuild = state.range(0) != 0;
    r.model->strips()[0]->setGainDb(-10);
    r.scenes->save(QStringLiteral("a"));
    r.model->strips()[0]->setGainDb(-20);
    if (rebuild)
        r.model->setBufferFrames(r.model->bufferFrames() == 512 ? 256 : 512);
    r.scenes->save(QStringLiteral("b"));
    // The rebuild that saving scene b may have started must not run into the first timed load. The
    // mixer now stands at b, so loading starts with a.
    Rig::until([&] { return !r.model->rebuildPending() && r.model->status().isRunning(); });
    bool toA = true;
    for (auto _ : state) {
        const float want = toA ? -10 : -20;
        const qint64 frames = toA ? 512 : (rebuild ? 256 : 512);
        QElapsedTimer clock;
        clock.start();
        r.scenes->load(toA ? QStringLiteral("a") : QStringLiteral("b"));
        // The gain alone could match while a rebuild is still due, so the running state and, with
        // a rebuild, the reported buffer size must agree as well.
        Rig::until([&] {
            return r.model->engine()->strips[0].gain_db.load() == want &&
                   !r.model->rebuildPending() && r.model->status().isRunning() &&
                   (!rebuild || r.model->status().report.bufferFrames == frames);
        });
        state.SetIterationTime(seconds(clock));
        toA = !toA;
    }
    // The next run saves its scene a at this size, and the wait above expects 512 for a.
    r.model->setBufferFrames(512);
}
BENCHMARK(BM_SceneLoad)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
