// What the mixer panels cost, on the offscreen platform:
// (WindowMemory runs first, in a process that has shown no window yet.)
// - MeterPass: one meter poll's worth of new levels for all seven strips and
//   five buses, and the repaint it causes (what 30 Hz costs the main thread
//   per tick). "meters" is how many meters repainted per pass.
// - WindowMemory: resident memory of a shown window with all twelve panels:
//   "model_kb" what the mixer model (with its engine) added, "window_kb" what
//   building and showing the panels added on top, "peak_rss_kb" the
//   process's high-water mark afterwards.
#include "model/mixer_model.h"
#include "ui/bus_view.h"
#include "ui/strip_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int kWidth = 1604, kHeight = 760;

// A /proc/self/status field in kB.
long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLong();
    return -1;
}

struct Mixer {
    MixerModel model{false};
    QWidget window;

    void show() {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        for (StripModel* s : model.strips()) row->addWidget(new StripView(s, &model));
        for (BusModel* b : model.buses()) row->addWidget(new BusView(b, &model));
        window.resize(kWidth, kHeight);
        window.show();
        QApplication::processEvents();
    }
};

void WindowMemory(benchmark::State& state) {
    for (auto _ : state) {
        const long start = statusKb("VmRSS:");
        auto mixer = std::make_unique<Mixer>();
        const long withModel = statusKb("VmRSS:");
        mixer->show();
        const long withWindow = statusKb("VmRSS:");
        state.counters["model_kb"] = double(withModel - start);
        state.counters["window_kb"] = double(withWindow - withModel);
        state.counters["peak_rss_kb"] = double(statusKb("VmHWM:"));
        benchmark::DoNotOptimize(mixer.get());
    }
}
BENCHMARK(WindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void MeterPass(benchmark::State& state) {
    Mixer mixer;
    mixer.show();
    MeterModel* meters = mixer.model.meters();
    int pass = 0;
    for (auto _ : state) {
        // Every level moves each pass, as it does with music playing.
        const float base = (pass++ % 2) ? 0.3f : 0.6f;
        QList<StereoLevel> strips, buses;
        for (int i = 0; i < 7; ++i) strips << StereoLevel{base + 0.01f * float(i), base * 0.9f};
        for (int i = 0; i < 5; ++i) buses << StereoLevel{base + 0.02f * float(i), base * 0.8f};
        meters->setStrips(strips);
        meters->setBuses(buses);
        QApplication::processEvents(); // the repaint the changes scheduled
    }
    state.counters["meters"] = 12;
}
BENCHMARK(MeterPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORBELIN_AUDIO", "null");
    // Settings and folders of a throwaway user.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
