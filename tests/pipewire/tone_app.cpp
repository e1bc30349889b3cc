// An application for the PipeWire tests: one PipeWire client whose output
// streams play sine tones, opened and closed by lines on standard input:
//
//   open NAME POS=HZ[,POS=HZ…]  a stream with one channel per position (FL,
//                               FR, FC, LFE, RL, RR, SL, SR, MONO), amplitude
//                               0.3 each; the stream keeps its own layout
//   close NAME                  closes that stream
//   target NAME VALUE TYPE      sets the stream's target.object in the
//                               "default" metadata, as a sound settings
//                               program does (bound once, at start)
//   quit
//
// Several commands in one read are carried out together, so a stream can be
// replaced within one round of the server's events. Streams go to the
// session's default sink. "ready" on standard output says the application
// is connected and has the metadata.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Turns lines from standard input into PipeWire playback streams, all driven by one main loop. The
// program connects a core, adds its registry and core listeners and then asks for a sync; onDone
// prints the ready line after the second answer, by which time onGlobal has been offered the
// existing globals. onInput collects bytes into lines and hands them to open, close or the
// metadata call. onProcess fills each stream's buffers from the Tone that open gave it as callback
// data. App carries the state the main loop callbacks share.
constexpr uint32_t kRate = 48000;
constexpr float kAmplitude = 0.3f;

// The stream keeps raw pointers to this struct and to its hook, so a Tone lives on the heap and
// must not move while its stream exists. hz and phase run in parallel, one entry per channel in
// the order of the interleaved samples.
struct Tone {
    pw_stream* stream = nullptr;
    spa_hook hook{};
    std::vector<double> hz;
    // Radians of each channel's next sample, kept between buffers so that the sine runs on without
    // a jump.
    std::vector<double> phase;
};

struct App {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    std::map<std::string, std::unique_ptr<Tone>> tones;
    // Input that has not yet ended in a newline; a command split over two reads is completed here.
    std::string pending;
    pw_registry* registry = nullptr;
    spa_hook registryHook{};
    pw_metadata* metadata = nullptr;
    spa_hook coreHook{};
    int syncs = 0, syncSeq = 0;
};

// Two round trips: the registry's globals, then the metadata binding.
void onDone(void* data, uint32_t id, int seq) {
    auto& app = *static_cast<App*>(data);
    // Only the answer to the latest sync counts, so syncSeq must be updated with every new
    // request.
    if (id != PW_ID_CORE || seq != app.syncSeq) return;
    if (++app.syncs < 2) {
        // Any metadata binding was requested from onGlobal before this sync, and the server
        // answers in order, so the next done comes after the binding.
        app.syncSeq = pw_core_sync(app.core, PW_ID_CORE, 0);
        return;
    }
    std::printf("ready\n");
    // Standard output into a pipe is block buffered, so without the flush a waiting reader would
    // not see the line.
    std::fflush(stdout);
}

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
              const spa_dict* props) {
    auto& app = *static_cast<App*>(data);
    const char* name = props ? spa_dict_lookup(props, PW_KEY_METADATA_NAME) : nullptr;
    // The first metadata object called "default" is kept; a later one is ignored.
    if (app.metadata || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !name ||
        std::strcmp(name, "default") != 0)
        return;
    app.metadata = static_cast<pw_metadata*>(
        pw_registry_bind(app.registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
}

uint32_t channelOf(const std::string& name) {
    static const std::map<std::string, uint32_t> positions = {
        {"MONO", SPA_AUDIO_CHANNEL_MONO}, {"FL", SPA_AUDIO_CHANNEL_FL},
        {"FR", SPA_AUDIO_CHANNEL_FR},     {"FC", SPA_AUDIO_CHANNEL_FC},
        {"LFE", SPA_AUDIO_CHANNEL_LFE},   {"RL", SPA_AUDIO_CHANNEL_RL},
        {"RR", SPA_AUDIO_CHANNEL_RR},     {"SL", SPA_AUDIO_CHANNEL_SL},
        {"SR", SPA_AUDIO_CHANNEL_SR}};
    const auto it = positions.find(name);
    // An unlisted name still gets a channel, with position UNKNOWN, and plays its tone.
    return it == positions.end() ? uint32_t(SPA_AUDIO_CHANNEL_UNKNOWN) : it->second;
}

void onProcess(void* data) {
    auto* tone = static_cast<Tone*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(tone->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) return;
    const size_t channels = tone->hz.size();
    const uint32_t stride = uint32_t(sizeof(float) * channels);
    uint32_t frames = d.maxsize / stride;
    // requested is the frame count the graph suggests, 0 when it has none. A stereo buffer of 8192
    // bytes holds 1024 frames; a request for 256 fills just those.
    if (b->requested) frames = std::min<uint32_t>(frames, uint32_t(b->requested));
    auto* out = static_cast<float*>(d.data);
    for (uint32_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) {
            out[i * channels + c] = kAmplitude * float(std::sin(tone->phase[c]));
            tone->phase[c] += 2 * M_PI * tone->hz[c] / kRate;
            // One subtraction is enough while a step stays below a full turn: 440 Hz advances
            // about 0.0576 radians a sample. Wrapping keeps the phase small, so it loses no
            // precision over time.
            if (tone->phase[c] > 2 * M_PI) tone->phase[c] -= 2 * M_PI;
        }
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(stride);
    d.chunk->size = frames * stride;
    pw_stream_queue_buffer(tone->stream, b);
}

void open(App& app, const std::string& name, const std::string& spec) {
    auto tone = std::make_unique<Tone>();
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    std::stringstream parts(spec);
    std::string part;
    while (std::getline(parts, part, ',') && info.channels < SPA_AUDIO_MAX_CHANNELS) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        // position and hz grow in the same pass, so one index means the same channel in both.
        // "FL=440,FR=660" gives two channels; a part without "=" takes none.
        info.position[info.channels++] = channelOf(part.substr(0, eq));
        tone->hz.push_back(std::stod(part.substr(eq + 1)));
    }
    if (info.channels == 0) return;
    // The phases must have their size before the stream connects, because onProcess indexes them
    // unchecked.
    tone->phase.assign(tone->hz.size(), 0.0);

    // Static because the stream keeps a pointer to the table after this function returns.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = onProcess;
        return e;
    }();
    const std::string nodeName = "korbelin-tone-app." + name;
    tone->stream =
        pw_stream_new(app.core, name.c_str(),
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                        "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME,
                                        nodeName.c_str(), "stream.dont-remix", "true", nullptr));
    pw_stream_add_listener(tone->stream, &tone->hook, &events, tone.get());
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // MAP_BUFFERS gives onProcess a usable data pointer. RT_PROCESS calls it from PipeWire's data
    // thread, so hz and phase are left alone here from now on.
    pw_stream_connect(tone->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                      PW_STREAM_FLAG_RT_PROCESS),
                      params, 1);
    // Moving the unique_ptr leaves the Tone at its address, so the pointers given to the stream
    // stay good.
    app.tones[name] = std::move(tone);
}

void close(App& app, const std::string& name) {
    const auto it = app.tones.find(name);
    if (it == app.tones.end()) return;
    // The stream goes first: it still refers to the hook and the Tone that erase frees.
    pw_stream_destroy(it->second->stream);
    app.tones.erase(it);
}

void onInput(void* data, int fd, uint32_t) {
    auto& app = *static_cast<App*>(data);
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // End of input or a read error stops the loop just as quit does.
    if (n <= 0) {
        pw_main_loop_quit(app.loop);
        return;
    }
    app.pending.append(chunk, size_t(n));
    size_t end;
    while ((end = app.pending.find('\n')) != std::string::npos) {
        std::stringstream line(app.pending.substr(0, end));
        app.pending.erase(0, end + 1);
        std::string command, name, spec;
        line >> command >> name >> spec;
        if (command == "open")
            open(app, name, spec);
        else if (command == "close")
            close(app, name);
        else if (command == "target" && app.metadata && app.tones.count(name)) {
            std::string type;
            line >> type;
            // The command gives value then type, while the call takes type then value. The
            // stream's node id is the subject.
            pw_metadata_set_property(app.metadata, pw_stream_get_node_id(app.tones[name]->stream),
                                     "target.object", type.c_str(), spec.c_str());
        } else if (command == "quit")
            pw_main_loop_quit(app.loop);
    }
}

} // namespace

int main(int argc, char** argv) {
    pw_init(&argc, &argv);
    App app;
    app.loop = pw_main_loop_new(nullptr);
    pw_context* context = pw_context_new(pw_main_loop_get_loop(app.loop), nullptr, 0);
    app.core = pw_context_connect(context, nullptr, 0);
    if (!app.core) {
        std::fprintf(stderr, "korbelin_tone_app: no PipeWire server\n");
        return 1;
    }
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = onGlobal;
        return e;
    }();
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = onDone;
        return e;
    }();
    pw_core_add_listener(app.core, &app.coreHook, &coreEvents, &app);
    app.registry = pw_core_get_registry(app.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(app.registry, &app.registryHook, &registryEvents, &app);
    // Sent after the registry request, so its answer follows the globals that already exist.
    app.syncSeq = pw_core_sync(app.core, PW_ID_CORE, 0);
    pw_loop_add_io(pw_main_loop_get_loop(app.loop), STDIN_FILENO, SPA_IO_IN, false, onInput, &app);
    pw_main_loop_run(app.loop);
    while (!app.tones.empty()) close(app, app.tones.begin()->first);
    // Proxies belong to the core connection and go before it; the context and the loop beneath
    // them go last.
    if (app.metadata) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(app.metadata));
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(app.registry));
    pw_core_disconnect(app.core);
    pw_context_destroy(context);
    pw_main_loop_destroy(app.loop);
    pw_deinit();
    return 0;
}
