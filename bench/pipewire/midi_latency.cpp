// Time from a MIDI control change leaving a controller to the engine holding
// the value it maps to, on PipeWire, over 1000 events.
//
//   scripts/pipewire-session run build/release/bench/pipewire/midi_latency [EVENTS] [GAP_MS]
//
// GAP_MS (default 0) is the pause between one event's arrival and the next
// event: 0 is a control swept as fast as the graph carries it, where all
// but the first event of each meter pass wait for the pass; 50 is a person
// pressing buttons or nudging a fader, where each event is taken in at once.
// The mixer model runs in this process on the PipeWire backend with
// "cc 7 channel 1" mapped to strip 0's gain, and a MIDI source node of ours,
// "korbelin_midi_probe", is its controller, linked by name as a person's
// would be. The probe writes each event into its output in its own
// real-time callback and stamps that moment; the strip's change is stamped
// when the model writes the engine. Prints the median and the worst.
#include "audio/hal/pipewire/pw_midi_buffers.h"
#include "model/midi_control.h"
#include "model/mixer_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Probe {
    pw_thread_loop* loop = nullptr;
    pw_filter* filter = nullptr;
    void* port = nullptr;
    std::atomic<int> pending{-1}; // the value to send next cycle; -1 none
    std::atomic<int64_t> sentAt{0};

    static void process(void* data, spa_io_position*) {
        auto* self = static_cast<Probe*>(data);
        const int value = self->pending.exchange(-1);
        const uint8_t cc[3] = {0xB0, 7, uint8_t(value)};
        bool sent = false;
        hal::pwmidi::writeCycle(self->port, [&](auto&& add) { sent = value >= 0 && add(cc, 3); });
        if (sent)
            self->sentAt.store(nowNs());
        else if (value >= 0)
            self->pending.store(value); // no buffer this cycle: the next one
    }

    bool start() {
        loop = pw_thread_loop_new("korbelin-midi-probe", nullptr);
        pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        pw_core* core = pw_context_connect(context, nullptr, 0);
        if (!core) return false;
        static const pw_filter_events events = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.process = &Probe::process;
            return e;
        }();
        pw_thread_loop_lock(loop);
        filter = pw_filter_new_simple(
            pw_thread_loop_get_loop(loop), "korbelin_midi_probe",
            pw_properties_new(PW_KEY_NODE_NAME, "korbelin_midi_probe", PW_KEY_MEDIA_TYPE, "Midi",
                              PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_ALWAYS_PROCESS, "true",
                              nullptr),
            &events, this);
        port = pw_filter_add_port(filter, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                  pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi",
                                                    PW_KEY_PORT_NAME, "out", nullptr),
                                  nullptr, 0);
        const bool ok = pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) >= 0;
        pw_thread_loop_unlock(loop);
        return ok && pw_thread_loop_start(loop) >= 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;
    const int gapMs = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    qputenv("KORBELIN_AUDIO", "pipewire");
    pw_init(nullptr, nullptr);
    Probe probe;
    if (!probe.start()) {
        std::fprintf(stderr, "midi_latency: no PipeWire server\n");
        return 2;
    }
    MixerModel model(true);
    MidiControl& midi = *model.midi();
    StripModel* strip = model.strips()[0];
    midi.map({MidiSource::Kind::cc, 0, 7}, *MidiTarget::parse({"strip", "0", "gain"}));
    midi.setControllers({QStringLiteral("korbelin_midi_probe")});
    strip->setGainDb(-60); // value 1 is near enough to pick the fader up

    // One event at a time, each to a value other than the last, sent GAP_MS
    // after the last arrived; one not heard in 2 s (before the link) is sent
    // again.
    std::vector<double> ms;
    bool awaiting = false;
    int next = 0, value = 1;
    QObject::connect(strip, &StripModel::changed, &app, [&](Param::Id) {
        const int64_t stamped = probe.sentAt.load();
        if (!awaiting || stamped == 0) return;
        ms.push_back(double(nowNs() - stamped) / 1e6);
        awaiting = false;
    });
    QTimer pace;
    QElapsedTimer waited, arrived;
    QObject::connect(strip, &StripModel::changed, &app, [&](Param::Id) { arrived.restart(); });
    QObject::connect(&pace, &QTimer::timeout, &app, [&] {
        if (awaiting && waited.elapsed() < 2000) return;
        if (!awaiting && arrived.isValid() && arrived.elapsed() < gapMs) return;
        if (!awaiting) {
            if (int(ms.size()) > events) {
                app.quit();
                return;
            }
            value = next == 0 ? 1 : 1 + (next * 37) % 126;
            ++next;
        }
        probe.sentAt.store(0);
        probe.pending.store(value);
        awaiting = true;
        waited.restart();
    });
    pace.start(1);
    QTimer::singleShot(120000, &app, [&] { app.quit(); });
    app.exec();
    model.shutdown();
    if (ms.size() < 2) {
        std::fprintf(stderr, "midi_latency: only %zu events arrived\n", ms.size());
        return 1;
    }
    ms.erase(ms.begin()); // the pick-up
    std::sort(ms.begin(), ms.end());
    std::printf("events %zu  gap %d ms  median %.1f ms  worst %.1f ms\n", ms.size(), gapMs,
                ms[ms.size() / 2], ms.back());
    return 0;
}
