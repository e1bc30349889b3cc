// One strip's chain over a chunk: input, mono fold, gate, equaliser,
// compressor, gain-reduction reading, gain and pan, meters, sends.
#include "engine/kr_dsp.h"
#include "engine/kr_rings.h"
#include "engine/kr_stages.h"

#include <cmath>
#include <cstring>

namespace kr::KR_ISA {

// Takes a strip's chunk in two side buffers and works on them in place: stripInput must fill them
// first, since processStrip starts at the front stage. stripDynamics then applies the compressor
// and publishes the reduction, and stripOutput applies gain and pan, updates the meters and adds
// the result into the buses. Applied gains, send levels and envelopes stay in Strip between
// chunks, so each chunk carries on from the one before.
float faderGain(float db) {
    // -20 dB gives 0.1 and 0 dB gives 1; a NaN fails the comparison and so comes out silent.
    return db > -59.9f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

namespace {

// One side of a hardware strip's input: the channel's samples or silence.
void readChannel(const AudioBufferList* in, int32_t channel, uint32_t start, uint32_t n,
                 float* dst) {
    uint32_t m = 0;
    const float* src = channelData(in, channel, start + n, &m);
    if (!src) {
        std::memset(dst, 0, n * sizeof(float));
        return;
    }
    // m is the stride in samples: frame 128 of a stereo buffer lies 256 floats in.
    src += size_t(start) * m;
    if (m == 1) {
        std::memcpy(dst, src, n * sizeof(float));
    } else {
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[size_t(i) * m];
    }
}

// Both sides at once where they sit next to each other in a stereo buffer,
// the usual interleaved input; a loop of constant stride vectorises.
bool readStereoPair(const AudioBufferList* in, int32_t left, int32_t right, uint32_t start,
                    uint32_t n, float* __restrict l, float* __restrict r) {
    uint32_t m = 0, mr = 0;
    const float* src = channelData(in, left, start + n, &m);
    // Refusing happens before anything is written, so the caller can still fill both sides one by
    // one; a swapped pair such as 1 and 0 goes that way.
    if (!src || m != 2 || right != left + 1 || channelData(in, right, start + n, &mr) != src + 1)
        return false;
    src += size_t(start) * 2;
    // A 64-bit index: with 32 bits 2 * i might wrap, and the loads stay scalar.
    for (size_t i = 0; i < n; ++i) {
        l[i] = src[2 * i];
        r[i] = src[2 * i + 1];
    }
    return true;
}

void monoFold(float* __restrict l, float* __restrict r, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // Halving keeps equal sides at their level; a sound on one side only, 1 and 0, becomes 0.5
        // on both.
        const float m = (l[i] + r[i]) * 0.5f;
        l[i] = m;
        r[i] = m;
    }
}

void gainAndPan(Strip& s, float* l, float* r, uint32_t n) {
    const float fader = faderGain(s.gain_db.load(relaxed));
    const float pan = s.pan.load(relaxed);
    // Pan only lowers the opposite side: at 0.25 the left gets 0.75 of the fader and the right all
    // of it; in the centre both get the full fader.
    const float leftTarget = fader * (pan > 0.0f ? 1.0f - pan : 1.0f);
    const float rightTarget = fader * (pan < 0.0f ? 1.0f + pan : 1.0f);
    applyRamp(l, n, Ramp(s.applied_gain_left, leftTarget, n));
    applyRamp(r, n, Ramp(s.applied_gain_right, rightTarget, n));
    // The next chunk's ramp starts from here; without this the gain would jump at the chunk
    // border.
    s.applied_gain_left = leftTarget;
    s.applied_gain_right = rightTarget;
}

void sends(kr_engine* e, Strip& s, const float* l, const float* r, uint32_t n, bool anySolo) {
    // Mute wins over solo: a strip with both set stays silent.
    const bool silenced = s.mute.load(relaxed) != 0 || (anySolo && s.solo.load(relaxed) == 0);
    for (uint32_t k = 0; k < KR_BUSES; ++k) {
        const float target = (!silenced && s.route[k].load(relaxed) != 0) ? 1.0f : 0.0f;
        const float level = s.send_level[k];
        Bus& bus = e->buses[k];
        // Targets are exactly 0 or 1, so comparing floats for equality is sound here. A change of
        // route, mute or solo takes the ramp and fades over one chunk.
        if (level == 0.0f && target == 0.0f) {
        } else if (level == target) {
            addInto(bus.left, l, n);
            addInto(bus.right, r, n);
        } else {
            const Ramp ramp(level, target, n);
            addRamped(bus.left, l, n, ramp);
            addRamped(bus.right, r, n, ramp);
        }
        s.send_level[k] = target;
    }
}

} // namespace

void stripInput(kr_engine* e, uint32_t index, const AudioBufferList* in, uint32_t start, uint32_t n,
                float* left, float* right) {
    const Strip& s = e->strips[index];
    if (index == KR_PLAYER_STRIP) {
        uint32_t k = 0;
        // While stopped the ring is not read, so k stays 0 and the whole chunk is zeroed below.
        if (e->player_playing.load(relaxed)) {
            k = playerRead(e, n);
            for (size_t i = 0; i < k; ++i) {
                left[i] = e->transfer[2 * i];
                right[i] = e->transfer[2 * i + 1];
            }
        }
        // A short read is padded with silence: 200 frames got out of 512 leave 312 zeros on each
        // side.
        std::memset(left + k, 0, (n - k) * sizeof(float));
        std::memset(right + k, 0, (n - k) * sizeof(float));
    } else {
        const int32_t leftChannel = s.channel_left.load(relaxed);
        const int32_t rightChannel = s.channel_right.load(relaxed);
        if (!readStereoPair(in, leftChannel, rightChannel, start, n, left, right)) {
            readChannel(in, leftChannel, start, n, left);
            // A negative right channel means a mono source: the left is heard on both sides.
            if (rightChannel < 0)
                std::memcpy(right, left, n * sizeof(float));
            else
                readChannel(in, rightChannel, start, n, right);
        }
    }
    if (s.mono.load(relaxed)) monoFold(left, right, n);
}

void processStrip(kr_engine* e, uint32_t index, const ChunkConstants& c, uint32_t n, bool anySolo,
                  float* l, float* r, float* env) {
    Strip& s = e->strips[index];
    const FrontPlan p = planFront(s, c);
    // 1 stands for no reduction and remains if the front is skipped.
    float lowest = 1.0f;
    if (p.needed()) {
        lowest = runFront(s, p, l, r, n, env);
        flushEqualiser(s, p.bands, p.active);
    }
    finishStrip(e, s, p, c, l, r, env, n, lowest, anySolo);
}

void finishStrip(kr_engine* e, Strip& s, const FrontPlan& p, const ChunkConstants& c, float* l,
                 float* r, const float* env, uint32_t n, float lowest, bool anySolo) {
    stripDynamics(e, s, p, l, r, env, n, lowest);
    stripOutput(e, s, c, l, r, n, anySolo);
}

void stripDynamics(kr_engine* e, Strip& s, const FrontPlan& p, float* l, float* r, const float* env,
                   uint32_t n, float lowest) {
    if (p.compOn) {
        // Below 1e-12 it is as good as 0; a NaN that came in must not stay.
        if (!(s.comp_envelope >= 1e-12f) || std::isinf(s.comp_envelope)) s.comp_envelope = 0.0f;
        const float m = compressorGains(p.compAmount, env, l, r, n, e->scratch);
        // The reading is the deeper of gate and compressor, not their product: 0.5 and 0.25 give
        // 0.25, about -12 dB.
        lowest = m < lowest ? m : lowest;
    }
    // Keeps log10 away from 0, so a fully closed gate reads -80 dB.
    const float floor = lowest > 1e-4f ? lowest : 1e-4f;
    s.reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(floor) : 0.0f, relaxed);
}

void stripOutput(kr_engine* e, Strip& s, const ChunkConstants& c, float* l, float* r, uint32_t n,
                 bool anySolo) {
    // Gain comes before the meters and mute acts only in the sends, so the meters follow the fader
    // and pan while a muted strip still shows its level.
    gainAndPan(s, l, r, n);
    s.meter_left.store(meterStep(s.meter_left.load(relaxed), peakAbs(l, n), c.meterDecay), relaxed);
    s.meter_right.store(meterStep(s.meter_right.load(relaxed), peakAbs(r, n), c.meterDecay),
                        relaxed);
    sends(e, s, l, r, n, anySolo);
}

} // namespace kr::KR_ISA
