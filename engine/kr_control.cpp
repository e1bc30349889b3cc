// Creation, parameters and status: the control side of the instance. Every
// access is a single relaxed atomic load or store; nothing waits.
#include "engine/kr_state.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

using kr::relaxed;

namespace {

// An index out of range gives null, which makes the setters do nothing and the getters report 0. A
// negative index from a caller arrives as a huge unsigned value and fails the same test.
kr::Strip* strip(kr_engine* e, uint32_t i) {
    return i < KR_STRIPS ? &e->strips[i] : nullptr;
}
kr::Bus* bus(kr_engine* e, uint32_t i) {
    return i < KR_BUSES ? &e->buses[i] : nullptr;
}
int32_t flag(int32_t on) {
    return on != 0 ? 1 : 0;
}

// Either pointer may be null. The sides are loaded separately, so they can come from two different
// chunks.
void readPair(const kr::AFloat& l, const kr::AFloat& r, float* left, float* right) {
    if (left) *left = l.load(relaxed);
    if (right) *right = r.load(relaxed);
}

void zeroPair(float* left, float* right) {
    if (left) *left = 0;
    if (right) *right = 0;
}

bool runsV3() {
#if defined(KORBELIN_ENGINE_V3)
    // The whole level the copy is compiled for, not just AVX2 and FMA: the
    // compiler may use any of its instructions.
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

// Picks the chunk procedure of the requested path, or the portable one.
void choosePath(kr_engine* e, int32_t isa) {
    // The environment variable counts only for the automatic choice, and only the exact word
    // portable changes it. Anything else asks for the v3 copy, which still falls through to the
    // portable one when the build or the processor lacks it.
    if (isa == KR_ISA_AUTO) {
        const char* forced = std::getenv("KORBELIN_ENGINE_ISA");
        isa = forced && std::strcmp(forced, "portable") == 0 ? KR_ISA_PORTABLE : KR_ISA_X86_64_V3;
    }
#if defined(KORBELIN_ENGINE_V3)
    if (isa == KR_ISA_X86_64_V3 && runsV3()) {
        e->chunk = kr::v3::processChunk;
        e->isa = KR_ISA_X86_64_V3;
        return;
    }
#endif
    e->chunk = kr::portable::processChunk;
    e->isa = KR_ISA_PORTABLE;
}

// The 4x interpolator's phases: a windowed sinc over the line frames, each
// phase summing to 1 so that a constant passes unchanged. The phases at 1/4
// and 3/4 mirror each other and the one at 2/4 mirrors itself; the limiter
// counts on that, so it is made exact.
// Returns the most an interpolated point can exceed the largest sample it is
// built from: the largest sum of a phase's magnitudes, with room for rounding.
float fillInterpolator(float (&fir)[3][kr::kLimiterTaps]) {
    // Starting at 1 keeps the result from falling below the level of the samples themselves.
    float most = 1.0f;
    const double pi = 3.14159265358979323846;
    // The farthest tap is kLimiterTaps / 2 - 0.25 away from its point, which is less than half, so
    // the window is still above zero at both ends.
    const double half = kr::kLimiterTaps / 2.0 + 0.5;
    for (int j = 0; j < 3; ++j) {
        const double f = (j + 1) / 4.0;
        double sum = 0, h[kr::kLimiterTaps];
        for (uint32_t k = 0; k < kr::kLimiterTaps; ++k) {
            // The signed distance, in frames, from tap k to the point, which lies the fraction f
            // past tap kLimiterTaps / 2 - 1. With an even number of taps t is never a whole
            // number, so the division by pi * t below cannot meet zero.
            const double t = double(k) - (kr::kLimiterTaps / 2.0 - 1.0) - f;
            const double window = 0.5 * (1.0 + std::cos(pi * t / half));
            h[k] = std::sin(pi * t) / (pi * t) * window;
            sum += h[k];
        }
        float magnitude = 0;
        for (uint32_t k = 0; k < kr::kLimiterTaps; ++k) {
            fir[j][k] = float(h[k] / sum);
            // Some weights are negative, so magnitudes can add up to more than 1 although the
            // weights sum to 1. Weights of -0.1, 0.6, 0.6 and -0.1 would let a point reach 1.4
            // times the largest sample.
            magnitude += std::fabs(fir[j][k]);
        }
        most = magnitude > most ? magnitude : most;
    }
    for (uint32_t k = 0; k < kr::kLimiterTaps; ++k) {
        // Copying removes the last-bit differences between phases computed separately. For the
        // middle phase only the second half is overwritten, from the untouched first half.
        fir[2][k] = fir[0][kr::kLimiterTaps - 1 - k];
        if (2 * k >= kr::kLimiterTaps) fir[1][k] = fir[1][kr::kLimiterTaps - 1 - k];
    }
    return most * 1.001f;
}

// Channels written directly win over a map not yet taken.
void dropPublished(kr_engine* e) {
    // Equal counters mean that no map is waiting, so this also lets kr_engine_publish_channels
    // accept the next one.
    e->map_taken.store(e->map_published.load(relaxed), std::memory_order_release);
}

} // namespace

extern "C" {

kr_engine* kr_engine_create(void) {
    return kr_engine_create_isa(KR_ISA_AUTO);
}

int32_t kr_engine_isa(const kr_engine* e) {
    return e->isa;
}

kr_engine* kr_engine_create_isa(int32_t isa) {
    // Value-initialisation zero-fills the whole block.
    auto* e = new (std::nothrow) kr_engine{};
    if (!e) return nullptr;
    e->rec_ring = new (std::nothrow) float[2u * KR_REC_CAPACITY]();
    e->player_ring = new (std::nothrow) float[2u * KR_PLAYER_CAPACITY]();
    e->loud_ring = new (std::nothrow) float[size_t(KR_LOUD_CHANNELS) * KR_LOUD_CAPACITY]();
    // The block was zero-filled, so a ring that failed to allocate is a null pointer, which
    // delete[] in kr_engine_destroy accepts.
    if (!e->rec_ring || !e->player_ring || !e->loud_ring) {
        kr_engine_destroy(e);
        return nullptr;
    }
    choosePath(e, isa);
    e->sample_rate.store(48000.0, relaxed);
    for (auto& s : e->strips) {
        // Zero would name the first channel, so -1 has to be stored to leave the strip
        // unconnected.
        s.channel_left.store(-1, relaxed);
        s.channel_right.store(-1, relaxed);
        // No ordinary gain setting equals 1000 dB, so the first chunk sees a change and computes
        // the coefficients.
        s.eq_applied_low_db = s.eq_applied_mid_db = s.eq_applied_high_db = 1000.0f;
        s.gate_gain = 1.0f;
        s.duck_by.store(-1, relaxed);
        s.duck_db.store(-12.0f, relaxed);
        // In duck, -40 dB becomes a key level of 0.01, and the default depth of -12 dB a gain of
        // about 0.25.
        s.duck_threshold_db.store(-40.0f, relaxed);
        // planDucking takes a gain below 1 as a strip still on its way back up, so the zero fill
        // would start ducking on strips that nothing keys.
        s.duck_gain = 1.0f;
    }
    for (auto& b : e->buses) {
        b.channel_left.store(-1, relaxed);
        b.channel_right.store(-1, relaxed);
        b.applied_gain = 1.0f;
        b.limiter.ceiling_db.store(-1.0f, relaxed);
    }
    e->limiter_overshoot = fillInterpolator(e->limiter_fir);
    e->rec_capacity = KR_REC_CAPACITY;
    e->player_capacity = KR_PLAYER_CAPACITY;
    e->loud_capacity = KR_LOUD_CAPACITY;
    using Tick = std::chrono::steady_clock::period;
    // The length of one clock tick in seconds: a clock counting nanoseconds has the period 1 /
    // 1000000000 and gives 1e-9.
    e->seconds_per_tick = static_cast<double>(Tick::num) / static_cast<double>(Tick::den);
    return e;
}

// Accepts null. No thread may still be using the instance, the audio callback included, since the
// rings and the block are freed at once.
void kr_engine_destroy(kr_engine* e) {
    if (!e) return;
    delete[] e->rec_ring;
    delete[] e->player_ring;
    delete[] e->loud_ring;
    delete e;
}

void kr_set_sample_rate(kr_engine* e, double hz) {
    // NaN fails the comparison too, so a bad rate leaves the previous one in force.
    if (hz > 1000.0) e->sample_rate.store(hz, relaxed);
}

void kr_strip_set_gain_db(kr_engine* e, uint32_t i, float db) {
    if (auto* s = strip(e, i)) s->gain_db.store(db, relaxed);
}

void kr_strip_set_pan(kr_engine* e, uint32_t i, float pan) {
    auto* s = strip(e, i);
    if (!s) return;
    float v = pan < 1.0f ? pan : 1.0f; // NaN fails the test and becomes 1
    v = v > -1.0f ? v : -1.0f;
    s->pan.store(v, relaxed);
}

void kr_strip_set_eq(kr_engine* e, uint32_t i, float low, float mid, float high) {
    auto* s = strip(e, i);
    if (!s) return;
    // The three stores are independent. A chunk that starts between them runs with a mix of old
    // and new gains, and a later one picks up the rest.
    s->eq_low_db.store(low, relaxed);
    s->eq_mid_db.store(mid, relaxed);
    s->eq_high_db.store(high, relaxed);
}

void kr_strip_set_comp(kr_engine* e, uint32_t i, float v) {
    if (auto* s = strip(e, i)) s->comp.store(v, relaxed);
}

void kr_strip_set_gate(kr_engine* e, uint32_t i, float v) {
    if (auto* s = strip(e, i)) s->gate.store(v, relaxed);
}

void kr_strip_set_mute(kr_engine* e, uint32_t i, int32_t on) {
    if (auto* s = strip(e, i)) s->mute.store(flag(on), relaxed);
}

void kr_strip_set_solo(kr_engine* e, uint32_t i, int32_t on) {
    if (auto* s = strip(e, i)) s->solo.store(flag(on), relaxed);
}

void kr_strip_set_mono(kr_engine* e, uint32_t i, int32_t on) {
    if (auto* s = strip(e, i)) s->mono.store(flag(on), relaxed);
}

void kr_strip_set_route(kr_engine* e, uint32_t i, uint32_t b, int32_t on) {
    auto* s = strip(e, i);
    if (s && b < KR_BUSES) s->route[b].store(flag(on), relaxed);
}

void kr_strip_set_channels(kr_engine* e, uint32_t i, int32_t left, int32_t right) {
    auto* s = strip(e, i);
    if (!s) return;
    // The waiting map is withdrawn before the stores; in the other order it could still replace
    // the channels just written.
    dropPublished(e);
    s->channel_left.store(left, relaxed);
    s->channel_right.store(right, relaxed);
}

void kr_strip_set_duck_by(kr_engine* e, uint32_t i, int32_t key) {
    // A strip cannot key itself: key 2 on strip 2 is stored as -1, no key, as is any index out of
    // range. The sign is tested before the cast, so a negative key never reaches the unsigned
    // comparison.
    if (auto* s = strip(e, i))
        s->duck_by.store(key >= 0 && key < KR_STRIPS && uint32_t(key) != i ? key : -1, relaxed);
}

void kr_strip_set_duck_db(kr_engine* e, uint32_t i, float db) {
    if (auto* s = strip(e, i)) s->duck_db.store(db, relaxed);
}

void kr_strip_set_duck_threshold_db(kr_engine* e, uint32_t i, float db) {
    if (auto* s = strip(e, i)) s->duck_threshold_db.store(db, relaxed);
}

float kr_strip_get_duck_db(kr_engine* e, uint32_t i) {
    auto* s = strip(e, i);
    return s ? s->duck_reduction_db.load(relaxed) : 0.0f;
}

// Hands over a whole map through two slots and two counters. It returns 0 while the previous map
// is still waiting, and the caller has to try again. The published counter is read and later
// stored without a compare-exchange, so only one thread may publish at a time.
int32_t kr_engine_publish_channels(kr_engine* e, const kr_channel_map* map) {
    if (!e || !map) return 0;
    const uint32_t published = e->map_published.load(relaxed);
    // The acquire pairs with the release store of map_taken, so whatever the taker did before that
    // store is finished before a slot is reused.
    if (e->map_taken.load(std::memory_order_acquire) != published) return 0;
    // The slots alternate with the counter: after 5 maps the next is number 6 and goes to slot 0,
    // while number 5 stays in slot 1.
    e->map_slots[(published + 1) % 2] = *map;
    // The release makes the copied map visible to a thread that reads the new count with acquire.
    // It must stay after the copy, or a half-written map could be taken.
    e->map_published.store(published + 1, std::memory_order_release);
    return 1;
}

// Also 1 when nothing was ever published, or when a direct channel write has withdrawn the waiting
// map.
int32_t kr_engine_channels_taken(kr_engine* e) {
    return e && e->map_taken.load(std::memory_order_acquire) == e->map_published.load(relaxed);
}

void kr_strip_get_meter(kr_engine* e, uint32_t i, float* left, float* right) {
    if (auto* s = strip(e, i))
        readPair(s->meter_left, s->meter_right, left, right);
    else
        zeroPair(left, right);
}

float kr_strip_get_reduction_db(kr_engine* e, uint32_t i) {
    auto* s = strip(e, i);
    return s ? s->reduction_db.load(relaxed) : 0.0f;
}

void kr_bus_set_gain_db(kr_engine* e, uint32_t i, float db) {
    if (auto* b = bus(e, i)) b->gain_db.store(db, relaxed);
}

void kr_bus_set_mute(kr_engine* e, uint32_t i, int32_t on) {
    if (auto* b = bus(e, i)) b->mute.store(flag(on), relaxed);
}

void kr_bus_set_mono(kr_engine* e, uint32_t i, int32_t on) {
    if (auto* b = bus(e, i)) b->mono.store(flag(on), relaxed);
}

void kr_bus_set_channels(kr_engine* e, uint32_t i, int32_t left, int32_t right) {
    auto* b = bus(e, i);
    if (!b) return;
    dropPublished(e);
    b->channel_left.store(left, relaxed);
    b->channel_right.store(right, relaxed);
}

void kr_bus_get_meter(kr_engine* e, uint32_t i, float* left, float* right) {
    if (auto* b = bus(e, i))
        readPair(b->meter_left, b->meter_right, left, right);
    else
        zeroPair(left, right);
}

void kr_bus_set_limiter(kr_engine* e, uint32_t i, int32_t on, float ceiling_db) {
    auto* b = bus(e, i);
    if (!b) return;
    // NaN would fail both comparisons below and be stored as it is, so it keeps the old ceiling
    // instead. Other values are held between -12 and 0 dB: -20 becomes -12 and 3 becomes 0. The
    // switch is applied either way.
    if (!std::isnan(ceiling_db))
        b->limiter.ceiling_db.store(ceiling_db < -12.0f ? -12.0f
                                    : ceiling_db > 0.0f ? 0.0f
                                                        : ceiling_db,
                                    relaxed);
    b->limiter.on.store(flag(on), relaxed);
}

float kr_bus_get_limiter_reduction_db(kr_engine* e, uint32_t i) {
    auto* b = bus(e, i);
    return b ? b->limiter.reduction_db.load(relaxed) : 0.0f;
}

uint32_t kr_bus_latency_frames(kr_engine* e, uint32_t i) {
    auto* b = bus(e, i);
    // An unknown bus and one whose limiter is off both report no delay.
    if (!b || !b->limiter.on.load(relaxed)) return 0;
    // The rate as the chunk's constants take it: a 32-bit float.
    return kr::limiterLookahead(double(float(e->sample_rate.load(relaxed))));
}

void kr_rec_set_source(kr_engine* e, uint32_t b) {
    // An invalid bus leaves the source unchanged. The zero fill makes bus 0 the source until one
    // is chosen.
    if (b < KR_BUSES) e->rec_source.store(static_cast<int32_t>(b), relaxed);
}

void kr_rec_set_enabled(kr_engine* e, int32_t on) {
    e->rec_enabled.store(flag(on), relaxed);
}

void kr_loud_set_enabled(kr_engine* e, int32_t on) {
    e->loud_enabled.store(flag(on), relaxed);
}

int32_t kr_loud_enabled(kr_engine* e) {
    return e->loud_enabled.load(relaxed);
}

void kr_player_set_playing(kr_engine* e, int32_t on) {
    e->player_playing.store(flag(on), relaxed);
}

int32_t kr_player_is_playing(kr_engine* e) {
    return e->player_playing.load(relaxed);
}

// The status values are loaded one by one, so reading several does not give a snapshot of a single
// callback.
uint64_t kr_callback_count(kr_engine* e) {
    return e->callback_count.load(relaxed);
}
uint32_t kr_last_frame_count(kr_engine* e) {
    return e->last_frame_count.load(relaxed);
}
float kr_cpu_load(kr_engine* e) {
    return e->cpu_load.load(relaxed);
}

} // extern "C"
