// Korbelin's real-time mixing engine: seven stereo strips into five buses,
// a recorder and a loudness ring out and a player ring in. Flat C interface
// over one opaque instance; all memory is taken by kr_engine_create.
//
// Threads: [main] the control thread, [rt] the device's real-time I/O thread,
// [worker] the recorder or tape player queue, [any] any thread. Parameters and
// meters are single untorn values; nothing here waits for another thread.
#ifndef KORBELIN_KR_ENGINE_H
#define KORBELIN_KR_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The I/O procedure's types, with the layout and meaning the device layer
// uses everywhere: a buffer list is a count followed by that many buffers of
// interleaved 32-bit float samples.
typedef int32_t OSStatus;
typedef uint32_t AudioObjectID;

typedef struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
} AudioBuffer;

typedef struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1]; // really mNumberBuffers entries
} AudioBufferList;

typedef struct AudioTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint64_t mWordClockTime;
    uint32_t mFlags;
    uint32_t mReserved;
} AudioTimeStamp;

typedef struct kr_engine kr_engine;

enum {
    KR_STRIPS = 7,
    KR_BUSES = 5,
    KR_PLAYER_STRIP = 5,
    KR_LOOP_STRIP = 6,
    KR_CHUNK = 8192,
    KR_REC_CAPACITY = 262144,
    KR_PLAYER_CAPACITY = 131072,
    KR_LOUD_CHANNELS = 2 * KR_BUSES,
    KR_LOUD_CAPACITY = 65536,
};

// Instruction sets the engine's hot loops are built for.
enum {
    KR_ISA_AUTO = 0,     // the best this processor runs
    KR_ISA_PORTABLE = 1, // baseline x86-64 (SSE2), or whatever the target's baseline is
    KR_ISA_X86_64_V3 = 2 // AVX2 and FMA, several strips side by side in vector lanes
};

// [main] Creates an instance (48000 Hz, flat, nothing routed or mapped);
// null when memory is short.
// The processing path is chosen here once: the best the processor runs,
// unless the environment variable KORBELIN_ENGINE_ISA is "portable".
kr_engine* kr_engine_create(void);
// [main] The same with a given path; a path this processor cannot run, or
// this build does not have, falls back to the portable one.
kr_engine* kr_engine_create_isa(int32_t isa);
// [any] The path an instance runs: KR_ISA_PORTABLE or KR_ISA_X86_64_V3.
int32_t kr_engine_isa(const kr_engine* e);
// [main] After the I/O procedure is unregistered. Null is ignored.
void kr_engine_destroy(kr_engine* e);

// [main] Only while no I/O procedure runs. Rates of 1000 Hz or less are ignored.
void kr_set_sample_rate(kr_engine* e, double hz);

// [main] Strip parameters; strip 0-6, other indices are ignored.
void kr_strip_set_gain_db(kr_engine* e, uint32_t strip, float db);
void kr_strip_set_pan(kr_engine* e, uint32_t strip, float pan);
void kr_strip_set_eq(kr_engine* e, uint32_t strip, float low_db, float mid_db, float high_db);
void kr_strip_set_comp(kr_engine* e, uint32_t strip, float amount);
void kr_strip_set_gate(kr_engine* e, uint32_t strip, float amount);
void kr_strip_set_mute(kr_engine* e, uint32_t strip, int32_t on);
void kr_strip_set_solo(kr_engine* e, uint32_t strip, int32_t on);
void kr_strip_set_mono(kr_engine* e, uint32_t strip, int32_t on);
void kr_strip_set_route(kr_engine* e, uint32_t strip, uint32_t bus, int32_t on);
// [main] Ducking: strip is lowered by depth_db (clamped to -40 … 0, default
// -12) while the key strip's signal, after its gate and compressor and before
// its fader, is above threshold_db (dBFS sample peak, default -40); down in
// 10 ms, held 150 ms after the key falls, back up in 400 ms. A muted key
// strip keys nothing. key -1 (the default), the strip itself or a bad index
// is none. Keys are taken before any strip is lowered, so a loop of keys is
// harmless here; the model refuses one all the same.
void kr_strip_set_duck_by(kr_engine* e, uint32_t strip, int32_t key);
void kr_strip_set_duck_db(kr_engine* e, uint32_t strip, float depth_db);
void kr_strip_set_duck_threshold_db(kr_engine* e, uint32_t strip, float threshold_db);
// [main] Flat input channel numbers, -1 for none; only while no I/O procedure runs.
void kr_strip_set_channels(kr_engine* e, uint32_t strip, int32_t left, int32_t right);
// [main] Linear peak meters; 0 for a bad index.
void kr_strip_get_meter(kr_engine* e, uint32_t strip, float* left, float* right);
// [main] Gain reduction of gate and compressor in the last chunk, dB <= 0.
float kr_strip_get_reduction_db(kr_engine* e, uint32_t strip);
// [main] The ducking's lowest gain in the last chunk, dB <= 0; 0 while none acts.
float kr_strip_get_duck_db(kr_engine* e, uint32_t strip);

// [main] Bus parameters; bus 0-4 (A1, A2, A3, B1, B2), other indices are ignored.
void kr_bus_set_gain_db(kr_engine* e, uint32_t bus, float db);
void kr_bus_set_mute(kr_engine* e, uint32_t bus, int32_t on);
void kr_bus_set_mono(kr_engine* e, uint32_t bus, int32_t on);
// [main] Flat output channel numbers, -1 for none; only while no I/O procedure runs.
void kr_bus_set_channels(kr_engine* e, uint32_t bus, int32_t left, int32_t right);
void kr_bus_get_meter(kr_engine* e, uint32_t bus, float* left, float* right);

// Every strip's and bus's flat channels at once: left and right, -1 for none.
typedef struct kr_channel_map {
    int32_t strips[KR_STRIPS][2];
    int32_t buses[KR_BUSES][2];
} kr_channel_map;
// [any, one caller at a time] Hands a whole map to the I/O thread, which takes
// it at the start of its next cycle, so no cycle sees part of it; also while
// I/O runs. Returns 0, publishing nothing, while the last map is not taken.
int32_t kr_engine_publish_channels(kr_engine* e, const kr_channel_map* map);
// [any] 1 once the last published map is taken (or none was published).
int32_t kr_engine_channels_taken(kr_engine* e);
// [main] The bus's true-peak limiter (off at creation: the bus is only
// clipped at full scale) and its ceiling in dBTP, clamped to -12 … 0; a NaN
// ceiling is ignored. Turned on, the bus is late by kr_bus_latency_frames.
void kr_bus_set_limiter(kr_engine* e, uint32_t bus, int32_t on, float ceiling_db);
// [main] The limiter's deepest gain reduction in the last chunk, dB <= 0; 0 while off.
float kr_bus_get_limiter_reduction_db(kr_engine* e, uint32_t bus);
// [main] Frames the bus's output is late at the current rate: the limiter's
// lookahead while it is on (about 1.2 ms), else 0.
uint32_t kr_bus_latency_frames(kr_engine* e, uint32_t bus);

// Recorder ring: the recorded bus's frames, interleaved left/right.
void kr_rec_set_source(kr_engine* e, uint32_t bus); // [main]
void kr_rec_set_enabled(kr_engine* e, int32_t on);  // [main]
// [worker] Copies up to max_frames stereo frames; returns how many.
uint32_t kr_rec_read(kr_engine* e, float* dst, uint32_t max_frames);
uint64_t kr_rec_dropped_frames(kr_engine* e); // [any]
// [main/worker] Discards what is queued; only while recording is disabled.
void kr_rec_reset(kr_engine* e);

// Player ring: frames for strip 5, interleaved left/right.
void kr_player_set_playing(kr_engine* e, int32_t on); // [main]
int32_t kr_player_is_playing(kr_engine* e);           // [any]
uint32_t kr_player_space(kr_engine* e);               // [worker]
uint32_t kr_player_queued(kr_engine* e);              // [worker]
// [worker] Accepts as many frames as fit; the caller offers the rest later.
uint32_t kr_player_write(kr_engine* e, const float* src, uint32_t frames);
uint64_t kr_player_consumed_frames(kr_engine* e); // [any]
// [worker] Deferred (non-zero): the I/O thread empties the ring at its next
// chunk. Direct (0): empties it here; only while the I/O thread does not run
// or has stopped answering. Returns the flush's ticket.
uint32_t kr_player_flush(kr_engine* e, int32_t deferred);
// [worker] 1 once the flush with this ticket, or a later one, was carried out.
int32_t kr_player_flush_done(kr_engine* e, uint32_t ticket);

// Loudness ring: every bus's frames after its gain and clip, interleaved
// A1 left, A1 right, A2 left ... B2 right (KR_LOUD_CHANNELS floats a frame).
// Written only while enabled; what does not fit is counted as dropped.
void kr_loud_set_enabled(kr_engine* e, int32_t on); // [main]
int32_t kr_loud_enabled(kr_engine* e);              // [any]
// [worker] Copies up to max_frames frames; returns how many.
uint32_t kr_loud_read(kr_engine* e, float* dst, uint32_t max_frames);
uint64_t kr_loud_dropped_frames(kr_engine* e); // [any]
// [worker] Discards what is queued and zeroes the dropped count; only while
// the ring is disabled, or the frames a cycle writes meanwhile may survive.
void kr_loud_reset(kr_engine* e);

// [any] Status.
uint64_t kr_callback_count(kr_engine* e);
uint32_t kr_last_frame_count(kr_engine* e);
float kr_cpu_load(kr_engine* e);

// [rt] One process cycle over the device's buffers; either list may be null.
void kr_process(kr_engine* e, const AudioBufferList* input, AudioBufferList* output,
                uint32_t frames);

// [rt] The device I/O procedure; client_data is the engine. Always returns 0.
OSStatus kr_ioproc(AudioObjectID device, const AudioTimeStamp* now,
                   const AudioBufferList* input_data, const AudioTimeStamp* input_time,
                   AudioBufferList* output_data, const AudioTimeStamp* output_time,
                   void* client_data);

#ifdef __cplusplus
}
#endif

#endif
