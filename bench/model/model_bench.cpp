// What the mixer model costs while it runs:
// - MeterPass: one 30 Hz meter pass, in microseconds (every 60th pass also
//   reads the process list, so the mean includes that share).
// - RoutingChangeToRunning: from a strip's channel change to the rebuilt
//   engine running again, in milliseconds (median of the repetitions),
//   0.25 s of debounce included; "engine_ms" is the rebuild alone. Real
//   numbers need the PipeWire backend (run inside scripts/pipewire-session).
// - IdleHeadless: `korbelin --headless` running with silence for 10 s;
//   counter "core_share" is its CPU time over wall time (1.0 = one core).
// Run with KORBELIN_AUDIO unset inside a session, or =null for the null backend.
#include "audio/hal/system.h"
#include "model/mixer_model.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "model_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void BM_MeterPass(benchmark::State& state) {
    app();
    MixerModel model(false);
    for (auto _ : state) model.pollMeters();
    state.SetLabel(hal::system().backendName().toStdString());
}
BENCHMARK(BM_MeterPass)->Unit(benchmark::kMicrosecond);

template <class F> void pumpUntil(F done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_RoutingChangeToRunning(benchmark::State& state) {
    app();
    MixerModel model(true);
    pumpUntil([&] { return !model.rebuildPending(); });
    if (!model.status().isRunning()) {
        state.SkipWithError("the engine does not start");
        return;
    }
    int starts = 0;
    QElapsedTimer clock;
    qint64 startedAt = 0;
    QObject::connect(&model, &MixerModel::startAttempted, [&] {
        ++starts;
        startedAt = clock.nsecsElapsed();
    });
    double engineMs = 0;
    for (auto _ : state) {
        StripModel* strip = model.strips()[0];
        const int before = starts;
        clock.start();
        strip->setChannelRight(strip->channelRight() ? std::nullopt : std::optional(1));
        // The rebuild runs inside the timer's slot: it is over once the
        // event loop returns after the start was handed to the controller.
        pumpUntil([&] { return starts > before; });
        const qint64 total = clock.nsecsElapsed();
        state.SetIterationTime(double(total) / 1e9);
        engineMs += double(total - startedAt) / 1e6;
        if (!model.status().isRunning()) state.SkipWithError("the rebuild failed");
    }
    state.counters["engine_ms"] = engineMs / double(state.iterations());
    state.SetLabel(hal::system().backendName().toStdString());
    model.shutdown();
}
BENCHMARK(BM_RoutingChangeToRunning)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void BM_IdleHeadless(benchmark::State& state) {
    app();
    const QString binary =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/korbelin");
    QTemporaryDir home;
    double share = 0;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private settings folder: the mixer starts from its defaults.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(binary, {QStringLiteral("--headless")});
        QByteArray errors;
        while (!errors.contains("engine running") && p.waitForReadyRead(20000))
            errors += p.readAllStandardError();
        const double before = cpuSeconds(p.processId());
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(10);
        share = (cpuSeconds(p.processId()) - before) / (double(wall.nsecsElapsed()) / 1e9);
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(20000);
    }
    state.counters["core_share"] = share;
}
BENCHMARK(BM_IdleHeadless)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
