// One bus over a chunk: gain ramp, mono fold, hard clip or the limiter,
// meters, the add into its output channels and the recorder feed.
#include "engine/kr_dsp.h"
#include "engine/kr_rings.h"
#include "engine/kr_stages.h"

namespace kr::KR_ISA {

namespace {

// Limit to +1 first, then to -1, so that a NaN becomes +1.
inline float clip(float x) {
    const float upper = x < 1.0f ? x : 1.0f;
    return upper > -1.0f ? upper : -1.0f;
}

// Without the clip when the limiter follows: it bounds the bus itself.
template <bool Clip> void gainMonoClip(Bus& b, float target, bool mono, uint32_t n) {
    float* __restrict l = b.left;
    float* __restrict r = b.right;
    // The ramp starts at the gain the previous chunk ended on, so a fader move or a mute spreads
    // over one chunk instead of stepping.
    const Ramp ramp(b.applied_gain, target, n);
    if (!mono) {
        applyRamp(l, n, ramp);
        applyRamp(r, n, ramp);
        if (!Clip) return;
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = clip(l[i]);
            r[i] = clip(r[i]);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // These are the same factors applyRamp uses: from 0 to 1 over 4 frames they are 0.25, 0.5,
        // 0.75 and then exactly 1. Taking ramp.g for the last frame keeps rounding out of the gain
        // the next chunk starts from.
        const float g = i + 1 < n ? ramp.at(i) : ramp.g;
        const float m = (l[i] * g + r[i] * g) * 0.5f;
        l[i] = Clip ? clip(m) : m;
        r[i] = Clip ? clip(m) : m;
    }
}

void output(AudioBufferList* out, int32_t channel, uint32_t start, const float* src, uint32_t n) {
    uint32_t m = 0;
    // Asking for frames up to start + n means a buffer too short for this chunk gives null, and
    // this side is then not written.
    float* dst = channelData(out, channel, start + n, &m);
    if (!dst) return;
    dst += size_t(start) * m;
    if (m == 1) {
        addInto(dst, src, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) dst[size_t(i) * m] += src[i];
}

// Both sides in one pass where they share an interleaved buffer.
bool outputPair(AudioBufferList* out, int32_t left, int32_t right, uint32_t start,
                const float* __restrict l, const float* __restrict r, uint32_t n) {
    uint32_t m = 0, mr = 0;
    float* dl = channelData(out, left, start + n, &m);
    float* dr = channelData(out, right, start + n, &mr);
    // The right channel must lie after the left within the same frame. Equal strides alone would
    // not prove that, as two separate buffers can have the same channel count. Nothing has been
    // written when this returns false, so the caller can add each side separately without
    // doubling.
    if (!dl || !dr || m < 2 || mr != m || dr <= dl || dr >= dl + m) return false;
    const size_t offset = size_t(dr - dl);
    float* __restrict dst = dl + size_t(start) * m;
    for (uint32_t i = 0; i < n; ++i) {
        dst[size_t(i) * m] += l[i];
        dst[size_t(i) * m + offset] += r[i];
    }
    return true;
}

void interleave(float* __restrict dst, const float* l, const float* r, uint32_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = l[i];
        dst[2 * i + 1] = r[i];
    }
}

} // namespace

void processBus(kr_engine* e, uint32_t index, const ChunkConstants& c, AudioBufferList* out,
                uint32_t start, uint32_t n) {
    Bus& b = e->buses[index];
    const float target = b.mute.load(relaxed) ? 0.0f : faderGain(b.gain_db.load(relaxed));
    const bool mono = b.mono.load(relaxed) != 0;
    const bool limit = b.limiter.on.load(relaxed) != 0;
    // A limiter that was switched off but is still marked running also takes this path, with limit
    // false.
    if (limit || b.limiter.running) {
        gainMonoClip<false>(b, target, mono, n);
        limitBus(e, b, c.rate, n, limit);
    } else {
        gainMonoClip<true>(b, target, mono, n);
        keepLimiterHistory(b, c.rate, n);
    }
    b.applied_gain = target;

    // Peaks are taken after the gain and the clip or limiter, so the meters show what the outputs
    // and the recorder receive.
    b.meter_left.store(meterStep(b.meter_left.load(relaxed), peakAbs(b.left, n), c.meterDecay),
                       relaxed);
    b.meter_right.store(meterStep(b.meter_right.load(relaxed), peakAbs(b.right, n), c.meterDecay),
                        relaxed);

    if (out) {
        const int32_t left = b.channel_left.load(relaxed), right = b.channel_right.load(relaxed);
        if (!outputPair(out, left, right, start, b.left, b.right, n)) {
            // This also serves separate buffers, a reversed pair and both sides on one channel,
            // where the two adds sum them.
            output(out, left, start, b.left, n);
            output(out, right, start, b.right, n);
        }
    }

    if (e->rec_enabled.load(relaxed) && e->rec_source.load(relaxed) == int32_t(index)) {
        interleave(e->transfer, b.left, b.right, n);
        recorderWrite(e, n);
    }
}

} // namespace kr::KR_ISA
