// The PipeWire tests' recorder: one client that captures a node as 48 kHz
// stereo float and listens to the server's profiler, writing both to
// standard output as records (capture_records.h):
//
//   korbelin_capture_app --target NODE --name NODE-NAME [--path PREFIX]... [-P SPA-JSON]
//
// Each captured buffer carries the graph clock position of the cycle that
// produced it, so a buffer this client missed shows as a gap between
// positions instead of a jump inside the samples. Each profiled cycle of the
// same driver says whether an xrun touched the path under test: the driver
// finished a cycle more than a period late, the graph's xrun count rose, or a node on the path
// (this client, or one whose name starts with a PREFIX) had not finished
// when the next cycle began. SIGINT or SIGTERM ends it after writing out
// what it holds.
#include "capture_records.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pipewire/extensions/profiler.h>
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/profiler.h>
#include <spa/pod/parser.h>
#include <spa/utils/ringbuffer.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace capture;

// About 40 s of audio: the test reads when its event loop runs, and this
// client must never make the data thread wait for it.
constexpr uint32_t kRingBytes = 1u << 24;
constexpr uint32_t kMaxFrames = 8192;

struct App {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamHook{};
    pw_registry* registry = nullptr;
    spa_hook registryHook{};
    pw_proxy* profiler = nullptr;
    spa_hook profilerHook{};
    std::string nodeName;
    std::vector<std::string> path;

    // Written by the data thread only, read by the main loop.
    std::atomic<spa_io_position*> position{nullptr};
    spa_ringbuffer ring{};
    std::vector<uint8_t> ringData = std::vector<uint8_t>(kRingBytes);

    // The profiler's last look at our driver, to tell a rise in its xrun
    // count or a cycle it skipped.
    uint32_t lastDriver = 0;
    int32_t lastXruns = -1;
    int64_t nextPosition = -1;
    int64_t nextNsec = 0; // when the driver meant to begin the cycle at nextPosition
    bool failed = false;
};

void writeAll(App& app, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0 && !app.failed) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The test has gone: nobody reads any more.
            app.failed = true;
            pw_main_loop_quit(app.loop);
            return;
        }
        p += n;
        size -= size_t(n);
    }
}

// [rt] One buffer per cycle: the data of the cycle it is called in.
void onProcess(void* data) {
    auto& app = *static_cast<App*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(app.stream);
    if (!b) return;
    // Buffers left from earlier cycles cannot be placed: they become a gap.
    while (pw_buffer* newer = pw_stream_dequeue_buffer(app.stream)) {
        pw_stream_queue_buffer(app.stream, b);
        b = newer;
    }
    const spa_io_position* pos = app.position.load(std::memory_order_acquire);
    const spa_data& d = b->buffer->datas[0];
    if (pos && d.data && d.chunk) {
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const uint32_t frames =
            std::min(std::min(d.chunk->size, d.maxsize - offset) / kFrameBytes, kMaxFrames);
        AudioHeader h{};
        h.position = pos->clock.position;
        h.duration = uint32_t(pos->clock.duration);
        h.clock = pos->clock.id;
        h.frames = frames;
        RecordHeader r{kAudio, uint32_t(sizeof h + frames * kFrameBytes)};
        uint32_t index;
        const int32_t filled = spa_ringbuffer_get_write_index(&app.ring, &index);
        if (filled >= 0 && kRingBytes - uint32_t(filled) >= sizeof r + r.bytes) {
            spa_ringbuffer_write_data(&app.ring, app.ringData.data(), kRingBytes,
                                      index % kRingBytes, &r, sizeof r);
            index += sizeof r;
            spa_ringbuffer_write_data(&app.ring, app.ringData.data(), kRingBytes,
                                      index % kRingBytes, &h, sizeof h);
            index += sizeof h;
            spa_ringbuffer_write_data(
                &app.ring, app.ringData.data(), kRingBytes, index % kRingBytes,
                static_cast<const uint8_t*>(d.data) + offset, frames * kFrameBytes);
            index += frames * kFrameBytes;
            spa_ringbuffer_write_update(&app.ring, int32_t(index));
        }
    }
    pw_stream_queue_buffer(app.stream, b);
}

void onIoChanged(void* data, uint32_t id, void* area, uint32_t) {
    auto& app = *static_cast<App*>(data);
    if (id == SPA_IO_Position)
        app.position.store(static_cast<spa_io_position*>(area), std::memory_order_release);
}

// [main] Moves what the data thread captured to standard output.
void drain(App& app) {
    uint32_t index;
    const int32_t avail = spa_ringbuffer_get_read_index(&app.ring, &index);
    if (avail <= 0) return;
    std::vector<uint8_t> out(static_cast<size_t>(avail));
    spa_ringbuffer_read_data(&app.ring, app.ringData.data(), kRingBytes, index % kRingBytes,
                             out.data(), uint32_t(avail));
    spa_ringbuffer_read_update(&app.ring, int32_t(index + uint32_t(avail)));
    writeAll(app, out.data(), out.size());
}

void onTimer(void* data, uint64_t) {
    drain(*static_cast<App*>(data));
}

bool onPath(const App& app, const char* name) {
    if (!name) return false;
    const std::string n(name);
    if (n == app.nodeName) return true;
    // Other recorders of the same test are not on this one's path.
    if (n.rfind(kNodePrefix, 0) == 0) return false;
    for (const std::string& prefix : app.path)
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

struct Block {
    int32_t id = 0;
    const char* name = nullptr;
    int64_t prevSignal = 0, signal = 0, awake = 0, finish = 0;
    int32_t status = 0;
};

bool parseBlock(const spa_pod* pod, Block& b) {
    return spa_pod_parse_struct(pod, SPA_POD_Int(&b.id), SPA_POD_String(&b.name),
                                SPA_POD_Long(&b.prevSignal), SPA_POD_Long(&b.signal),
                                SPA_POD_Long(&b.awake), SPA_POD_Long(&b.finish),
                                SPA_POD_Int(&b.status)) >= 0;
}

constexpr int32_t kFinished = 3; // PW_NODE_ACTIVATION_FINISHED

// [main] One profiled cycle of one driver.
void onePoint(App& app, const spa_pod_object* object) {
    int64_t count = 0;
    float load[3] = {};
    int32_t xruns = -1;
    int32_t clockFlags = 0, clockId = 0;
    const char* clockName = nullptr;
    int64_t nsec = 0, position = -1, duration = 0, delay = 0, nextNsec = 0;
    spa_fraction rate{1, 48000};
    double rateDiff = 1;
    Block driver;
    bool haveDriver = false;
    std::vector<Block> followers;
    const spa_pod_prop* p;
    SPA_POD_OBJECT_FOREACH(object, p) {
        switch (p->key) {
        case SPA_PROFILER_info:
            if (spa_pod_parse_struct(&p->value, SPA_POD_Long(&count), SPA_POD_Float(&load[0]),
                                     SPA_POD_Float(&load[1]), SPA_POD_Float(&load[2]),
                                     SPA_POD_Int(&xruns)) < 0)
                xruns = -1;
            break;
        case SPA_PROFILER_clock:
            spa_pod_parse_struct(&p->value, SPA_POD_Int(&clockFlags), SPA_POD_Int(&clockId),
                                 SPA_POD_String(&clockName), SPA_POD_Long(&nsec),
                                 SPA_POD_Fraction(&rate), SPA_POD_Long(&position),
                                 SPA_POD_Long(&duration), SPA_POD_Long(&delay),
                                 SPA_POD_Double(&rateDiff), SPA_POD_Long(&nextNsec));
            break;
        case SPA_PROFILER_driverBlock:
            haveDriver = parseBlock(&p->value, driver);
            break;
        case SPA_PROFILER_followerBlock: {
            Block b;
            if (parseBlock(&p->value, b)) followers.push_back(b);
            break;
        }
        default:
            break;
        }
    }
    if (!haveDriver || position < 0 || duration <= 0 || rate.denom == 0) return;

    uint32_t flags = 0;
    std::string what;
    const auto note = [&](const std::string& s) { what += (what.empty() ? "" : "; ") + s; };
    // A node woken but not finished: the next cycle began before this one
    // was done. The server reports each cycle twice, once as it begins (the
    // driver's times then are the last cycle's) and once as it ends.
    bool incomplete = false;
    for (const Block& f : followers) incomplete = incomplete || f.status == 1 || f.status == 2;
    if (incomplete) {
        std::string late, waiting;
        for (const Block& f : followers) {
            if (f.status == kFinished || !onPath(app, f.name)) continue;
            flags |= kUnfinished;
            std::string& list = f.status == 0 ? waiting : late;
            list += (list.empty() ? "" : ", ") + std::string(f.name ? f.name : "?");
        }
        if (!late.empty()) note("not finished: " + late);
        if (!waiting.empty()) note("not started: " + waiting);
    } else if (driver.awake >= nsec) {
        // Finished later than a period after the cycle was due to begin.
        const double period =
            double(duration) * rate.num * 1e9 / rate.denom / (rateDiff > 0 ? rateDiff : 1.0);
        const double busy = double(driver.awake - nsec);
        if (busy > period) {
            flags |= kDriverLate;
            note("driver " + std::string(driver.name ? driver.name : "?") + " finished " +
                 std::to_string(int(busy / 1e6)) + " ms into a " +
                 std::to_string(int(period / 1e6)) + " ms cycle");
        }
    }
    if (app.lastDriver == uint32_t(driver.id) && xruns >= 0 && app.lastXruns >= 0 &&
        xruns != app.lastXruns) {
        flags |= kXrunCount;
        note("xrun count " + std::to_string(app.lastXruns) + " -> " + std::to_string(xruns));
    }
    if (app.lastDriver == uint32_t(driver.id) && position > app.nextPosition &&
        app.nextPosition >= 0 && position - app.nextPosition < 10 * duration) {
        // Woke too late for a whole cycle: the clock moved on past it.
        flags |= kDriverLate;
        note("driver " + std::string(driver.name ? driver.name : "?") + " skipped " +
             std::to_string(position - app.nextPosition) + " frames");
    }
    if (app.lastDriver == uint32_t(driver.id) && position == app.nextPosition && app.nextNsec > 0) {
        // Began the cycle well after it was due.
        const double period = double(duration) * rate.num * 1e9 / rate.denom;
        const double late = double(nsec - app.nextNsec);
        if (late > period / 2) {
            flags |= kDriverLate;
            note("driver " + std::string(driver.name ? driver.name : "?") + " began " +
                 std::to_string(int(late / 1e6)) + " ms late");
        }
    }
    if (app.lastDriver != uint32_t(driver.id) || position >= app.nextPosition) {
        app.nextPosition = position + duration;
        app.nextNsec = nextNsec;
    }
    app.lastDriver = uint32_t(driver.id);
    app.lastXruns = xruns;

    CycleHeader c{};
    c.position = uint64_t(position);
    c.duration = uint32_t(duration);
    c.clock = uint32_t(clockId);
    c.flags = flags;
    RecordHeader r{kCycle, uint32_t(sizeof c + what.size())};
    std::vector<uint8_t> out(sizeof r + r.bytes);
    std::memcpy(out.data(), &r, sizeof r);
    std::memcpy(out.data() + sizeof r, &c, sizeof c);
    std::memcpy(out.data() + sizeof r + sizeof c, what.data(), what.size());
    // Audio first: a cycle's report must not reach the test before its samples.
    drain(app);
    writeAll(app, out.data(), out.size());
}

void onProfile(void* data, const spa_pod* pod) {
    auto& app = *static_cast<App*>(data);
    if (!spa_pod_is_struct(pod)) return;
    // A struct of Profiler objects, one per cycle since the last event.
    const auto* body = static_cast<const uint8_t*>(SPA_POD_CONTENTS_CONST(spa_pod_struct, pod));
    const uint32_t size = SPA_POD_BODY_SIZE(pod);
    for (uint32_t at = 0; at + sizeof(spa_pod) <= size;) {
        const auto* o = reinterpret_cast<const spa_pod*>(body + at);
        if (at + SPA_POD_SIZE(o) > size) break;
        if (spa_pod_is_object_type(o, SPA_TYPE_OBJECT_Profiler))
            onePoint(app, reinterpret_cast<const spa_pod_object*>(o));
        at += SPA_ROUND_UP_N(SPA_POD_SIZE(o), 8);
    }
}

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict*) {
    auto& app = *static_cast<App*>(data);
    if (app.profiler || std::strcmp(type, PW_TYPE_INTERFACE_Profiler) != 0) return;
    app.profiler = static_cast<pw_proxy*>(
        pw_registry_bind(app.registry, id, PW_TYPE_INTERFACE_Profiler, PW_VERSION_PROFILER, 0));
    static const pw_profiler_events events = [] {
        pw_profiler_events e{};
        e.version = PW_VERSION_PROFILER_EVENTS;
        e.profile = onProfile;
        return e;
    }();
    if (app.profiler) pw_proxy_add_object_listener(app.profiler, &app.profilerHook, &events, &app);
}

void onSignal(void* data, int) {
    pw_main_loop_quit(static_cast<App*>(data)->loop);
}

} // namespace

int main(int argc, char** argv) {
    pw_init(&argc, &argv);
    std::signal(SIGPIPE, SIG_IGN);
    App app;
    std::string target, props;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--target")
            target = argv[i + 1];
        else if (option == "--name")
            app.nodeName = argv[i + 1];
        else if (option == "--path")
            app.path.emplace_back(argv[i + 1]);
        else if (option == "-P")
            props = argv[i + 1];
    }
    if (target.empty() || app.nodeName.rfind(kNodePrefix, 0) != 0) {
        std::fprintf(stderr,
                     "usage: korbelin_capture_app --target NODE --name %s... "
                     "[--path PREFIX]... [-P SPA-JSON]\n",
                     kNodePrefix);
        return 2;
    }
    spa_ringbuffer_init(&app.ring);
    app.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(app.loop);
    pw_loop_add_signal(loop, SIGINT, onSignal, &app);
    pw_loop_add_signal(loop, SIGTERM, onSignal, &app);
    // client-rt.conf: a real-time data thread, as pw-record has.
    pw_context* context =
        pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    // The profiler's protocol, client side.
    pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
    app.core = pw_context_connect(context, nullptr, 0);
    if (!app.core) {
        std::fprintf(stderr, "korbelin_capture_app: no PipeWire server\n");
        return 1;
    }
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = onGlobal;
        return e;
    }();
    app.registry = pw_core_get_registry(app.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(app.registry, &app.registryHook, &registryEvents, &app);

    pw_properties* streamProps = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_NODE_NAME, app.nodeName.c_str(), PW_KEY_TARGET_OBJECT, target.c_str(), nullptr);
    if (!props.empty()) pw_properties_update_string(streamProps, props.c_str(), props.size());
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.io_changed = onIoChanged;
        e.process = onProcess;
        return e;
    }();
    app.stream = pw_stream_new(app.core, app.nodeName.c_str(), streamProps);
    pw_stream_add_listener(app.stream, &app.streamHook, &streamEvents, &app);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    pw_stream_connect(app.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                      PW_STREAM_FLAG_RT_PROCESS),
                      params, 1);

    spa_source* timer = pw_loop_add_timer(loop, onTimer, &app);
    timespec tick{0, 10000000};
    pw_loop_update_timer(loop, timer, &tick, &tick, false);
    pw_main_loop_run(app.loop);

    pw_stream_destroy(app.stream);
    drain(app);
    if (app.profiler) pw_proxy_destroy(app.profiler);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(app.registry));
    pw_core_disconnect(app.core);
    pw_context_destroy(context);
    pw_main_loop_destroy(app.loop);
    pw_deinit();
    return 0;
}
