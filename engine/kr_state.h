// The engine instance as the real-time code sees it. Private to engine/ and
// its tests; everyone else holds an opaque kr_engine*.
//
// Values shared between threads are atomics accessed with single relaxed
// loads and stores (parameters, meters), acquire/release (ring counters) or
// read-modify-write (counters). Ramp, filter and envelope states belong to
// the real-time thread alone and are plain.
#pragma once

#include "engine/kr_engine.h"
#include "engine/kr_isa.h"

#include <atomic>
#include <cstdint>

namespace kr {

using AFloat = std::atomic<float>;
using AInt = std::atomic<int32_t>;

struct Strip {
    AFloat gain_db;
    AFloat pan;
    AFloat eq_low_db, eq_mid_db, eq_high_db;
    AFloat comp;
    AFloat gate;
    AInt mute, solo, mono;
    AInt route[KR_BUSES];
    AInt channel_left, channel_right;
    AFloat meter_left, meter_right;
    AFloat reduction_db;
    AInt duck_by; // the keying strip, -1 for none
    AFloat duck_db, duck_threshold_db;
    AFloat duck_reduction_db;
    float applied_gain_left, applied_gain_right;
    float send_level[KR_BUSES];
    float eq_applied_low_db, eq_applied_mid_db, eq_applied_high_db;
    double eq_applied_rate;
    double eq_coef[3][5];     // band: b0 b1 b2 a1 a2, normalised by a0
    double eq_state[3][2][2]; // band, channel (left, right), s1 s2
    float comp_envelope;
    float gate_gain;
    int32_t gate_hold;
    float duck_gain;
    int32_t duck_hold;
};

// A bus's true-peak limiter. Its buffers are sized for kLimiterMaxRate; a
// faster rate keeps that rate's frame counts.
inline constexpr double kLimiterMaxRate = 384000.0;
inline constexpr uint32_t kLimiterTaps = 12;       // per phase of the 4x interpolator
inline constexpr uint32_t kLimiterMaxWindow = 384; // 1 ms at kLimiterMaxRate
inline constexpr uint32_t kLimiterMaxLookahead = kLimiterMaxWindow - 1 + kLimiterTaps;
inline constexpr uint32_t kLimiterMaxSpan = kLimiterMaxWindow + kLimiterTaps; // of the hold
inline constexpr uint32_t kLimiterReleaseBlock = 8; // the most frames the release steps at once

// Attack window: 1 ms, at least one frame.
inline uint32_t limiterWindow(double rate) {
    const double w = (rate < kLimiterMaxRate ? rate : kLimiterMaxRate) * 0.001 + 0.5;
    return w < 1.0 ? 1u : uint32_t(w);
}
// Frames the limiter delays its bus: the attack window and the interpolator's span.
inline uint32_t limiterLookahead(double rate) {
    return limiterWindow(rate) - 1 + kLimiterTaps;
}

// Each history holds the frames before the chunk, then the chunk's, padded
// for a vector's overrun.
struct Limiter {
    AInt on;
    AFloat ceiling_db;
    AFloat reduction_db;
    int32_t running; // the state below is live
    uint32_t window, lookahead, span;
    float ceiling_applied; // linear
    float release;         // per-frame coefficient of the upward return
    float deficit;         // 1 minus the gain after the release stage
    // The release's block of frames under way (counted from the start, so
    // the same whatever the cycles): the deficit it started from, how far
    // into it, and its frames' distances below 1 so far.
    float block_from;
    uint32_t block_frame;
    float block_below[kLimiterReleaseBlock];
    float decay[kLimiterReleaseBlock]; // release^(k + 1)
    double box_sum;
    // Switching crossfades between the clipped bus and the limited, late one:
    // the limited one's weight, its step per frame, and how many of the
    // line's frames hold the bus's own recent past for a start without a dip.
    float mix;
    float mix_step;
    uint32_t history;
    alignas(64) float line_left[kLimiterMaxLookahead + KR_CHUNK + 16]; // input
    alignas(64) float line_right[kLimiterMaxLookahead + KR_CHUNK + 16];
    alignas(64) float wanted[kLimiterMaxSpan + KR_CHUNK + 16]; // each frame's gain
    alignas(64) float released[kLimiterMaxWindow + KR_CHUNK + 16];
};

// Scratch of the limiters' sliding minimum, shared by the buses.
struct LimiterScratch {
    alignas(64) float a[kLimiterMaxSpan + KR_CHUNK + 16];
    alignas(64) float b[kLimiterMaxSpan + KR_CHUNK + 16];
};

struct Bus {
    AFloat gain_db;
    AInt mute, mono;
    AInt channel_left, channel_right;
    AFloat meter_left, meter_right;
    float applied_gain;
    Limiter limiter;
    alignas(64) float left[KR_CHUNK];
    alignas(64) float right[KR_CHUNK];
};

// Per-frame scratch of the dynamics stages: one chunk each.
struct Scratch {
    alignas(64) float gain[KR_CHUNK];
    alignas(64) float level[KR_CHUNK];
};

} // namespace kr

struct kr_engine {
    kr::ChunkProc chunk; // set once at creation
    int32_t isa;
    std::atomic<double> sample_rate;
    kr::Strip strips[KR_STRIPS];
    kr::Bus buses[KR_BUSES];
    alignas(64) float work_left[KR_CHUNK];
    alignas(64) float work_right[KR_CHUNK];
    alignas(64) float transfer[2 * KR_CHUNK];
    float* rec_ring;
    uint32_t rec_capacity;
    alignas(64) std::atomic<uint64_t> rec_write;
    alignas(64) std::atomic<uint64_t> rec_read;
    alignas(64) kr::AInt rec_enabled;
    kr::AInt rec_source;
    std::atomic<uint64_t> rec_dropped;
    float* loud_ring;
    uint32_t loud_capacity;
    alignas(64) std::atomic<uint64_t> loud_write;
    alignas(64) std::atomic<uint64_t> loud_read;
    alignas(64) kr::AInt loud_enabled;
    std::atomic<uint64_t> loud_dropped;
    float* player_ring;
    uint32_t player_capacity;
    alignas(64) std::atomic<uint64_t> player_write;
    alignas(64) std::atomic<uint64_t> player_read;
    alignas(64) kr::AInt player_playing;
    std::atomic<uint64_t> player_consumed;
    std::atomic<uint32_t> flush_request;
    std::atomic<uint32_t> flush_ack;
    // Published channel maps: slot `published % 2` is the newest; a slot is
    // written again only once the I/O thread has taken the one before.
    kr_channel_map map_slots[2];
    std::atomic<uint32_t> map_published;
    std::atomic<uint32_t> map_taken;
    std::atomic<uint64_t> callback_count;
    std::atomic<uint32_t> last_frame_count;
    kr::AFloat cpu_load;
    double seconds_per_tick;
    kr::Scratch scratch;
    // The limiters' 4x interpolator: phases 1/4, 2/4, 3/4, one tap per line frame.
    float limiter_fir[3][kr::kLimiterTaps];
    float limiter_overshoot; // an interpolated point's most over its samples' peak
    kr::LimiterScratch limiter_scratch;
    // The lane-batched path keeps every strip's chunk at once: its two sides
    // and its compressor detector; a strip slot without a strip reads zeros
    // and writes into the spill.
    alignas(64) float strip_left[KR_STRIPS][KR_CHUNK];
    alignas(64) float strip_right[KR_STRIPS][KR_CHUNK];
    alignas(64) float strip_env[KR_STRIPS][KR_CHUNK];
    // Each keying strip's key of the chunk, read by the strips it lowers.
    alignas(64) float duck_key[KR_STRIPS][KR_CHUNK];
    alignas(64) float lane_zero[KR_CHUNK];
    alignas(64) float lane_spill[KR_CHUNK];
};

// The real-time thread must never meet a lock hidden inside an atomic.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
              std::atomic<int32_t>::is_always_lock_free &&
              std::atomic<uint64_t>::is_always_lock_free);

namespace kr {

constexpr auto relaxed = std::memory_order_relaxed;

// Number of whole frames in buffer, 0 when it holds none or has no channels.
inline uint32_t bufferFrames(const AudioBuffer& b) {
    if (b.mNumberChannels == 0) return 0;
    return b.mDataByteSize / (4u * b.mNumberChannels);
}

} // namespace kr
