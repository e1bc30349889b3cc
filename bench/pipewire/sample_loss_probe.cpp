// The measuring end of sample_loss.sh: a player node whose samples carry
// their own frame number, and recorder nodes that check every frame that
// comes back, so that each lost, repeated or zero-filled sample shows.
//
//   sample_loss_probe SECONDS NAME...
//
// Makes the node "korbelin_bench_player" (ports out_FL, out_FR) and one
// "korbelin_bench_rec_NAME" (ports in_FL, in_FR) per NAME, prints "ready"
// once the server has them all, and leaves the links to the caller. Once
// every recorder has heard a second of the signal (or 30 s went by) and one
// more second has passed, it measures for SECONDS and prints one line per
// recorder, "result NAME key=value…", then "player …" and ends.
//
// Frame n carries (n mod 2^22 - 2^21) / 2^23 on the left and the same for
// n + 2^21 on the right: exact in float, inside the mixer's clipping, and
// never silence on both sides, so a zero frame is a gap that was filled in,
// and a frame whose sides disagree was changed on the way.
//
// The nodes take real-time scheduling as PipeWire's own tools do, and their
// callbacks only count, so that the measurement does not lose samples itself.
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPeriod = 1u << 22; // frames before the number wraps
constexpr uint32_t kHalf = kPeriod / 2;
constexpr float kStep = 1.0f / 8388608.0f; // 2^-23
constexpr float kScale = 8388608.0f;
constexpr size_t kEvents = 16; // discontinuities kept for the log
constexpr double kHeardSeconds = 1.0;
constexpr double kSettleSeconds = 1.0;
constexpr double kSignalTimeout = 30.0;

float code(uint32_t n) {
    return float(int32_t(n & (kPeriod - 1)) - int32_t(kHalf)) * kStep;
}

// The frame number a sample carries, or -1 when it carries none.
int64_t decode(float x) {
    const float scaled = x * kScale; // exact: a power of two
    if (!(scaled >= -float(kHalf) && scaled < float(kHalf))) return -1;
    const auto k = int32_t(scaled);
    if (float(k) != scaled) return -1;
    return int64_t(k) + kHalf;
}

// A difference of frame numbers, wrapped into [-kHalf, kHalf).
int32_t step(uint32_t from, uint32_t to) {
    return int32_t(((to - from + kHalf) & (kPeriod - 1))) - int32_t(kHalf);
}

enum Phase : int { Waiting, Measuring, Frozen };

struct Event {
    uint64_t frame; // within the measurement
    uint32_t from, to;
};

struct Stats {
    uint64_t received = 0; // frames handed to the recorder
    uint64_t lost = 0;     // frame numbers skipped
    uint64_t repeated = 0; // frame numbers heard again
    uint64_t discontinuities = 0;
    uint64_t silent = 0;   // zero frames inside the signal
    uint64_t bad = 0;      // frames that carry no number, or sides that disagree
    uint64_t noBuffer = 0; // frames of cycles without a buffer
    uint64_t cycles = 0;
    uint32_t minQuantum = UINT32_MAX, maxQuantum = 0;
    uint32_t minDelay = UINT32_MAX, maxDelay = 0; // player's frames ahead of ours
    size_t events = 0;
    Event event[kEvents]{};
    size_t badEvents = 0;
    struct {
        uint64_t frame;
        float left, right;
    } badEvent[kEvents]{};
};

struct App;

struct Recorder {
    App* app = nullptr;
    std::string name;
    pw_filter* filter = nullptr;
    spa_hook hook{};
    void* port[2]{};
    // Data-loop thread only, except `result` once `done` is set.
    Stats stats;
    bool measuring = false;
    bool havePrev = false;
    bool inGap = false;
    uint32_t prev = 0;
    Stats result;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> heard{0}; // good frames in a row, at any time
};

struct Player {
    App* app = nullptr;
    pw_filter* filter = nullptr;
    spa_hook hook{};
    void* port[2]{};
    std::atomic<uint32_t> next{0};    // the next frame's number
    std::atomic<uint64_t> missing{0}; // frames without a buffer while measuring
    std::atomic<uint64_t> cycles{0};  // while measuring
};

struct App {
    pw_main_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    Player player;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::atomic<int> phase{Waiting};
    double seconds = 0;
    double clock = 0; // seconds of the current step
    int step = 0;
    bool announced = false;
    spa_source* timer = nullptr;
};

void playerProcess(void* data, spa_io_position* position) {
    auto& p = *static_cast<Player*>(data);
    if (!position) return;
    const auto frames = uint32_t(position->clock.duration);
    const uint32_t first = p.next.load(std::memory_order_relaxed);
    auto* l = static_cast<float*>(pw_filter_get_dsp_buffer(p.port[0], frames));
    auto* r = static_cast<float*>(pw_filter_get_dsp_buffer(p.port[1], frames));
    if (l && r) {
        for (uint32_t i = 0; i < frames; ++i) {
            l[i] = code(first + i);
            r[i] = code(first + i + kHalf);
        }
    }
    p.next.store((first + frames) & (kPeriod - 1), std::memory_order_relaxed);
    if (p.app->phase.load(std::memory_order_relaxed) != Measuring) return;
    if (!l || !r) p.missing.fetch_add(frames, std::memory_order_relaxed);
    p.cycles.fetch_add(1, std::memory_order_relaxed);
}

void noteEvent(Recorder& rec, uint32_t from, uint32_t to) {
    Stats& s = rec.stats;
    if (s.events < kEvents) s.event[s.events++] = {s.received, from, to};
}

void check(Recorder& rec, const float* l, const float* r, uint32_t frames) {
    Stats& s = rec.stats;
    uint64_t heard = rec.heard.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
        if (rec.measuring) ++s.received;
        if (l[i] == 0.0f && r[i] == 0.0f) {
            heard = 0;
            if (!rec.measuring || !rec.havePrev) continue;
            if (!rec.inGap) {
                rec.inGap = true;
                ++s.discontinuities;
                noteEvent(rec, rec.prev, rec.prev);
            }
            ++s.silent;
            continue;
        }
        const int64_t n = decode(l[i]);
        const int64_t m = decode(r[i]);
        if (n < 0 || m < 0 || uint32_t(m) != ((uint32_t(n) + kHalf) & (kPeriod - 1))) {
            heard = 0;
            if (!rec.measuring) continue;
            if (s.badEvents < kEvents) s.badEvent[s.badEvents++] = {s.received, l[i], r[i]};
            ++s.bad;
            continue;
        }
        ++heard;
        const auto now = uint32_t(n);
        if (!rec.measuring) {
            rec.prev = now;
            continue;
        }
        if (rec.havePrev) {
            const int32_t d = step(rec.prev, now);
            if (d != 1) {
                if (!rec.inGap) {
                    ++s.discontinuities;
                    noteEvent(rec, rec.prev, now);
                }
                if (d > 1)
                    s.lost += uint64_t(d - 1);
                else
                    s.repeated += uint64_t(1 - d);
            }
        }
        rec.havePrev = true;
        rec.inGap = false;
        rec.prev = now;
    }
    rec.heard.store(heard, std::memory_order_relaxed);
}

void recorderProcess(void* data, spa_io_position* position) {
    auto& rec = *static_cast<Recorder*>(data);
    if (!position) return;
    const int phase = rec.app->phase.load(std::memory_order_acquire);
    if (phase == Measuring && !rec.measuring) {
        rec.stats = Stats{};
        rec.measuring = true;
        rec.havePrev = false;
        rec.inGap = false;
    } else if (phase == Frozen && rec.measuring) {
        rec.measuring = false;
        rec.result = rec.stats;
        rec.done.store(true, std::memory_order_release);
        return;
    }
    const auto frames = uint32_t(position->clock.duration);
    const auto* l = static_cast<const float*>(pw_filter_get_dsp_buffer(rec.port[0], frames));
    const auto* r = static_cast<const float*>(pw_filter_get_dsp_buffer(rec.port[1], frames));
    Stats& s = rec.stats;
    if (rec.measuring) {
        ++s.cycles;
        if (frames < s.minQuantum) s.minQuantum = frames;
        if (frames > s.maxQuantum) s.maxQuantum = frames;
    }
    if (!l || !r) {
        if (rec.measuring) s.noBuffer += frames;
        rec.heard.store(0, std::memory_order_relaxed);
        return;
    }
    check(rec, l, r, frames);
    if (rec.measuring && rec.havePrev && !rec.inGap) {
        // The player ran before us in this cycle: how far ahead it is.
        const uint32_t ahead =
            (rec.app->player.next.load(std::memory_order_relaxed) - rec.prev - 1) & (kPeriod - 1);
        if (ahead < s.minDelay) s.minDelay = ahead;
        if (ahead > s.maxDelay) s.maxDelay = ahead;
    }
}

pw_filter* makeFilter(App& app, const std::string& name, const pw_filter_events* events, void* data,
                      spa_hook* hook, pw_direction direction, const char* prefix, void* port[2]) {
    // No media.class: the session manager leaves the node alone and the
    // caller links it. always-process keeps the player's count running.
    pw_filter* f =
        pw_filter_new(app.core, name.c_str(),
                      pw_properties_new(PW_KEY_NODE_NAME, name.c_str(), PW_KEY_MEDIA_TYPE, "Audio",
                                        PW_KEY_MEDIA_CATEGORY, "Filter", PW_KEY_MEDIA_ROLE, "DSP",
                                        PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr));
    if (!f) return nullptr;
    pw_filter_add_listener(f, hook, events, data);
    const char* side[2] = {"FL", "FR"};
    for (int i = 0; i < 2; ++i) {
        const std::string portName = std::string(prefix) + side[i];
        port[i] = pw_filter_add_port(f, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                     pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                       PW_KEY_PORT_NAME, portName.c_str(),
                                                       PW_KEY_AUDIO_CHANNEL, side[i], nullptr),
                                     nullptr, 0);
    }
    if (pw_filter_connect(f, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        pw_filter_destroy(f);
        return nullptr;
    }
    return f;
}

bool known(pw_filter* f) {
    return pw_filter_get_node_id(f) != SPA_ID_INVALID;
}

std::string range(uint32_t lo, uint32_t hi) {
    if (lo > hi) return "-";
    return std::to_string(lo) + (lo == hi ? "" : "-" + std::to_string(hi));
}

void report(App& app) {
    for (const auto& rec : app.recorders) {
        const Stats& s = rec->result;
        if (!rec->done.load(std::memory_order_acquire)) {
            std::printf("result %s unfinished\n", rec->name.c_str());
            continue;
        }
        std::printf("result %s received=%llu lost=%llu repeated=%llu discontinuities=%llu "
                    "silent=%llu bad=%llu nobuffer=%llu cycles=%llu quantum=%s delay=%s\n",
                    rec->name.c_str(), (unsigned long long)s.received, (unsigned long long)s.lost,
                    (unsigned long long)s.repeated, (unsigned long long)s.discontinuities,
                    (unsigned long long)s.silent, (unsigned long long)s.bad,
                    (unsigned long long)s.noBuffer, (unsigned long long)s.cycles,
                    range(s.minQuantum, s.maxQuantum).c_str(),
                    range(s.minDelay, s.maxDelay).c_str());
        for (size_t i = 0; i < s.events; ++i)
            std::fprintf(stderr, "%s: frame %llu: %u -> %u%s\n", rec->name.c_str(),
                         (unsigned long long)s.event[i].frame, s.event[i].from, s.event[i].to,
                         s.event[i].from == s.event[i].to ? " (zeros follow)" : "");
        for (size_t i = 0; i < s.badEvents; ++i)
            std::fprintf(stderr, "%s: frame %llu carries %.9g %.9g\n", rec->name.c_str(),
                         (unsigned long long)s.badEvent[i].frame, double(s.badEvent[i].left),
                         double(s.badEvent[i].right));
    }
    std::printf("player missing=%llu cycles=%llu\n",
                (unsigned long long)app.player.missing.load(std::memory_order_relaxed),
                (unsigned long long)app.player.cycles.load(std::memory_order_relaxed));
    std::fflush(stdout);
}

bool dataThreadRealtime(pw_context* context) {
    pw_data_loop* loop = pw_context_get_data_loop(context);
    spa_thread* thread = loop ? pw_data_loop_get_thread(loop) : nullptr;
    int policy = 0;
    sched_param param{};
    if (!thread || pthread_getschedparam(reinterpret_cast<pthread_t>(thread), &policy, &param))
        return false;
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Every 100 ms on the main loop: ready, then waiting for the signal, settling,
// measuring, and collecting what the recorders froze.
void tick(void* data, uint64_t) {
    auto& app = *static_cast<App*>(data);
    constexpr double kTick = 0.1;
    app.clock += kTick;
    if (!app.announced) {
        bool all = known(app.player.filter);
        for (const auto& rec : app.recorders) all = all && known(rec->filter);
        if (!all) return;
        std::printf("ready realtime=%s\n", dataThreadRealtime(app.context) ? "yes" : "no");
        std::fflush(stdout);
        app.announced = true;
        app.clock = 0;
        return;
    }
    switch (app.step) {
    case 0: { // every recorder hears a clean second, or time runs out
        bool all = true;
        for (const auto& rec : app.recorders)
            all = all &&
                  rec->heard.load(std::memory_order_relaxed) >= uint64_t(48000 * kHeardSeconds);
        if (!all && app.clock < kSignalTimeout) return;
        if (!all) std::fprintf(stderr, "sample_loss_probe: not every path passes the signal\n");
        app.step = 1;
        app.clock = 0;
        return;
    }
    case 1:
        if (app.clock < kSettleSeconds) return;
        std::printf("measuring\n");
        std::fflush(stdout);
        app.phase.store(Measuring, std::memory_order_release);
        app.step = 2;
        app.clock = 0;
        return;
    case 2:
        if (app.clock < app.seconds) return;
        app.phase.store(Frozen, std::memory_order_release);
        app.step = 3;
        app.clock = 0;
        return;
    default: {
        bool all = true;
        for (const auto& rec : app.recorders)
            all = all && rec->done.load(std::memory_order_acquire);
        if (!all && app.clock < 2.0) return;
        report(app);
        pw_main_loop_quit(app.loop);
    }
    }
}

void onSignal(void* data, int) {
    pw_main_loop_quit(static_cast<App*>(data)->loop);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atof(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: sample_loss_probe SECONDS NAME...\n");
        return 2;
    }
    pw_init(&argc, &argv);
    App app;
    app.seconds = std::atof(argv[1]);
    app.player.app = &app;
    app.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(app.loop);
    pw_loop_add_signal(loop, SIGINT, onSignal, &app);
    pw_loop_add_signal(loop, SIGTERM, onSignal, &app);
    // client-rt.conf loads the real-time module, as pw-play and pw-record do.
    app.context =
        pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    app.core = app.context ? pw_context_connect(app.context, nullptr, 0) : nullptr;
    if (!app.core) {
        std::fprintf(stderr, "sample_loss_probe: no PipeWire server\n");
        return 1;
    }

    static const pw_filter_events playerEvents = [] {
        pw_filter_events e{};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = playerProcess;
        return e;
    }();
    static const pw_filter_events recorderEvents = [] {
        pw_filter_events e{};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = recorderProcess;
        return e;
    }();
    app.player.filter = makeFilter(app, "korbelin_bench_player", &playerEvents, &app.player,
                                   &app.player.hook, PW_DIRECTION_OUTPUT, "out_", app.player.port);
    bool ok = app.player.filter != nullptr;
    for (int i = 2; i < argc && ok; ++i) {
        auto rec = std::make_unique<Recorder>();
        rec->app = &app;
        rec->name = argv[i];
        rec->filter = makeFilter(app, "korbelin_bench_rec_" + rec->name, &recorderEvents, rec.get(),
                                 &rec->hook, PW_DIRECTION_INPUT, "in_", rec->port);
        ok = rec->filter != nullptr;
        app.recorders.push_back(std::move(rec));
    }
    int status = 1;
    if (ok) {
        app.timer = pw_loop_add_timer(loop, tick, &app);
        timespec interval{0, 100 * 1000 * 1000};
        pw_loop_update_timer(loop, app.timer, &interval, &interval, false);
        pw_main_loop_run(app.loop);
        status = app.step == 3 ? 0 : 1;
    } else {
        std::fprintf(stderr, "sample_loss_probe: cannot make the nodes\n");
    }
    for (auto& rec : app.recorders)
        if (rec->filter) pw_filter_destroy(rec->filter);
    if (app.player.filter) pw_filter_destroy(app.player.filter);
    pw_core_disconnect(app.core);
    pw_context_destroy(app.context);
    pw_main_loop_destroy(app.loop);
    pw_deinit();
    return status;
}
