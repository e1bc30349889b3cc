/*
 * Mixes audio in chunks of at most KR_CHUNK frames: each strip's input is copied into a work
 * buffer, shaped, ducked where asked and added into the buses, which are clipped and added into
 * the output. Gains, filter memories, envelopes and hold counters live in the strips and buses and
 * carry over between chunks, so chunks must run in order. Ducking needs two passes, because the
 * keys are taken after every strip is shaped and before any is lowered.
 */
#include "bench/engine/reference_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ref {

namespace {

// Channel k is counted across the buffers in list order: with buffers of 2 and 10 channels, k = 3
// lands in the second at offset 1 with a stride of 10. The stride goes to *m, written only when
// the result is not null. A negative k, a channel past the end, missing data or fewer than end
// frames gives null.
float* locate(const AudioBufferList* list, int k, unsigned end, unsigned* m) {
    if (!list || k < 0) return nullptr;
    for (unsigned b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buf = list->mBuffers[b];
        // A buffer without channels passes this test and is skipped, so the division below never
        // meets a zero.
        if (unsigned(k) >= buf.mNumberChannels) {
            k -= int(buf.mNumberChannels);
            continue;
        }
        const unsigned frames = buf.mDataByteSize < 4 * buf.mNumberChannels
                                    ? 0
                                    : buf.mDataByteSize / (4 * buf.mNumberChannels);
        if (!buf.mData || frames < end) return nullptr;
        *m = buf.mNumberChannels;
        return static_cast<float*>(buf.mData) + k;
    }
    return nullptr;
}

// Linear from p to g, with the first frame already one step along: 0 to 1 over n = 4 gives 0.25,
// 0.5, 0.75, 1. The last frame returns g itself, so rounding leaves no step before the next chunk,
// which starts from g.
float ramp(float p, float g, unsigned i, unsigned n) {
    if (i == n - 1) return g;
    const float d = (g - p) * (1.0f / float(n));
    return p + d * float(i + 1);
}

// A higher peak is taken at once; otherwise the old reading falls by the factor z per chunk and
// snaps to zero below 1e-6.
float meter(float old, const float* x, unsigned n, float z) {
    float peak = 0;
    for (unsigned i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
    const float decayed = old * z;
    if (decayed < peak) return peak;
    return decayed < 1e-6f ? 0.0f : decayed;
}

// Biquad for a low shelf (band 0), a peak (1) or a high shelf (2). A is the square root of the
// linear gain and w the angle per frame. At A = 1 numerator and denominator match, so the band is
// flat.
void coefficients(double* c, int band, double A, double w) {
    const double sn = std::sin(w), cs = std::cos(w);
    double b0, b1, b2, a0, a1, a2;
    if (band == 1) {
        const double alpha = sn * 0.625;
        b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
    } else {
        const double beta = std::sqrt(A) * sn * 1.4142135623730951;
        if (band == 0) {
            b0 = A * ((A + 1) - (A - 1) * cs + beta);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - beta);
            a0 = (A + 1) + (A - 1) * cs + beta;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - beta;
        } else {
            b0 = A * ((A + 1) + (A - 1) * cs + beta);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - beta);
            a0 = (A + 1) - (A - 1) * cs + beta;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - beta;
        }
    }
    // Dividing by a0 leaves five numbers, in the order b0, b1, b2, a1, a2 that the filter loop in
    // front() indexes.
    c[0] = b0 / a0, c[1] = b1 / a0, c[2] = b2 / a0, c[3] = a1 / a0, c[4] = a2 / a0;
}

} // namespace

void Engine::process(const AudioBufferList* in, AudioBufferList* out, unsigned frames) {
    // The buses add into the output, so it must start at zero, including channels no bus writes.
    if (out)
        for (unsigned b = 0; b < out->mNumberBuffers; ++b)
            if (out->mBuffers[b].mData)
                std::memset(out->mBuffers[b].mData, 0, out->mBuffers[b].mDataByteSize);
    for (unsigned start = 0; start < frames; start += KR_CHUNK)
        chunk(in, out, start, std::min<unsigned>(KR_CHUNK, frames - start));
}

void Engine::chunk(const AudioBufferList* in, AudioBufferList* out, unsigned start, unsigned n) {
    m_fs = float(sample_rate);
    // Meter decay with a 250 ms time constant, scaled to the chunk length so that short chunks
    // fall at the same speed.
    m_z = std::exp(float(n) / (m_fs * -0.25f));
    bool anySolo = false;
    for (auto& s : strips) anySolo = anySolo || s.solo;
    for (auto& b : buses) {
        std::fill_n(b.left.begin(), n, 0.0f);
        std::fill_n(b.right.begin(), n, 0.0f);
    }
    // Every key before any strip is lowered; a muted strip keys nothing.
    int key[KR_STRIPS];
    bool ducking = false;
    for (int i = 0; i < KR_STRIPS; ++i) {
        const int k = strips[i].duck_by;
        key[i] = k >= 0 && k < KR_STRIPS && k != i && !strips[k].mute ? k : -1;
        // A strip still below unity counts too, so that it can finish its release after its key is
        // gone.
        ducking = ducking || key[i] >= 0 || strips[i].duck_gain < 1;
    }
    // Without ducking each strip runs whole in one buffer; with it, every
    // strip keeps its own until the keys are taken.
    for (int i = 0; i < KR_STRIPS; ++i) {
        Strip& s = strips[i];
        float* L = m_left[ducking ? i : 0].data();
        float* R = m_right[ducking ? i : 0].data();
        for (int side = 0; side < 2; ++side) {
            float* dst = side == 0 ? L : R;
            const int ch = side == 0 ? s.channel_left : s.channel_right;
            unsigned m = 0;
            const float* src = i == KR_PLAYER_STRIP ? nullptr : locate(in, ch, start + n, &m);
            // A strip with no right channel is mono: the left samples go to both sides.
            if (side == 1 && ch < 0 && i != KR_PLAYER_STRIP) {
                std::copy_n(L, n, dst);
                continue;
            }
            for (unsigned f = 0; f < n; ++f) dst[f] = src ? src[(start + f) * m] : 0.0f;
        }
        front(s, L, R, n);
        if (!ducking) {
            s.duck_reduction_db = 0;
            back(s, L, R, n, anySolo);
        }
    }
    if (ducking) {
        for (int i = 0; i < KR_STRIPS; ++i) {
            const int k = key[i];
            // Taken from shaped but not yet lowered samples, so strips that duck each other in a
            // loop do not depend on strip order.
            if (k >= 0)
                for (unsigned f = 0; f < n; ++f)
                    m_key[k][f] = std::max(std::fabs(m_left[k][f]), std::fabs(m_right[k][f]));
        }
        for (int i = 0; i < KR_STRIPS; ++i) {
            Strip& s = strips[i];
            if (key[i] >= 0 || s.duck_gain < 1)
                duck(s, key[i] >= 0 ? m_key[key[i]].data() : nullptr, m_left[i].data(),
                     m_right[i].data(), n);
            else
                s.duck_reduction_db = 0;
            back(s, m_left[i].data(), m_right[i].data(), n, anySolo);
        }
    }
    for (auto& b : buses) bus(b, out, start, n);
}

void Engine::duck(Strip& s, const float* key, float* L, float* R, unsigned n) {
    const float depth = std::clamp(s.duck_db, -40.0f, 0.0f);
    const float floor = std::pow(10.0f, depth * 0.05f);
    const float threshold = std::pow(10.0f, s.duck_threshold_db * 0.05f);
    // Constant dB rates: the depth in 10 ms down, 400 ms up (from further
    // down where the depth was made smaller meanwhile); held 150 ms.
    const float travel = std::min(20.0f * std::log10(s.duck_gain), depth);
    const float down = std::pow(10.0f, depth * 0.05f / (m_fs * 0.01f));
    const float up = std::pow(10.0f, travel * -0.05f / (m_fs * 0.4f));
    float g = s.duck_gain, lowest = g;
    for (unsigned i = 0; i < n; ++i) {
        // A null key reads as silence: the hold runs out, then the gain rises.
        const float level = key ? key[i] : 0.0f;
        bool on = true;
        if (level > threshold)
            s.duck_hold = int(m_fs * 0.15f);
        else if (s.duck_hold > 0)
            --s.duck_hold;
        else
            on = false;
        const float target = on ? floor : 1.0f;
        // The gain moves by a constant factor per frame and stops exactly at the target.
        g = g > target ? std::max(g * down, target) : std::min(g * up, target);
        L[i] *= g;
        R[i] *= g;
        lowest = std::min(lowest, g);
    }
    s.duck_gain = g;
    s.duck_reduction_db = lowest < 1 ? 20.0f * std::log10(lowest) : 0.0f;
}

void Engine::front(Strip& s, float* L, float* R, unsigned n) {
    const float inv = 1.0f / m_fs;
    float m = 1.0f;

    if (s.mono)
        for (unsigned i = 0; i < n; ++i) L[i] = R[i] = (L[i] + R[i]) * 0.5f;

    if (s.gate > 0.05f) {
        // The threshold is 5 dB per unit above -70 dB: a gate of 3 gives 10^-2.75, or -55 dB.
        const float T = std::pow(10.0f, s.gate * 0.25f - 3.5f);
        const int holdFrames = int(m_fs * 0.08f);
        float g = s.gate_gain;
        for (unsigned i = 0; i < n; ++i) {
            const float p = std::max(std::fabs(L[i]), std::fabs(R[i]));
            float t;
            if (p > T) {
                s.gate_hold = holdFrames;
                t = 1;
            } else if (s.gate_hold > 0) {
                --s.gate_hold;
                t = 1;
            } else {
                t = 0;
            }
            // One-pole smoothing, 1 ms to open and 60 ms to close.
            const float k = t > g ? std::exp(inv * -999.99994f) : std::exp(inv * -16.666668f);
            g = g + (1 - k) * (t - g);
            L[i] *= g;
            R[i] *= g;
            m = std::min(m, g);
        }
        s.gate_gain = g;
    } else {
        // Switched off, the gate is left open, so switching it on again does not start from
        // silence.
        s.gate_gain = 1;
        s.gate_hold = 0;
    }

    const float gains[3] = {s.eq_low_db, s.eq_mid_db, s.eq_high_db};
    const double rate = double(m_fs);
    // The initial eq_applied values of 1000 and rate of 0 force a first computation; after that
    // only a change costs one.
    if (gains[0] != s.eq_applied[0] || gains[1] != s.eq_applied[1] || gains[2] != s.eq_applied[2] ||
        rate != s.eq_applied_rate) {
        // Centres at 120 Hz, 1 kHz and 8 kHz, the last capped at 0.45 of the rate to stay below
        // Nyquist: 7200 Hz at 16 kHz.
        const double angles[3] = {(1 / rate) * 753.98223686155029, (1 / rate) * 6283.1853071795858,
                                  std::min(0.45 * rate, 8000.0) * 6.2831853071795862 * (1 / rate)};
        for (int b = 0; b < 3; ++b) {
            coefficients(s.eq_coef[b], b, std::pow(10.0, gains[b] * 0.025), angles[b]);
            // A flat band is not run, so its memory is stale when it comes back into use.
            if (s.eq_applied[b] == 0 && gains[b] != 0)
                for (auto& ch : s.eq_state[b]) ch[0] = ch[1] = 0;
            s.eq_applied[b] = gains[b];
        }
        s.eq_applied_rate = rate;
    }
    for (int b = 0; b < 3; ++b) {
        if (s.eq_applied[b] == 0) continue;
        const double* c = s.eq_coef[b];
        for (int ch = 0; ch < 2; ++ch) {
            float* x = ch == 0 ? L : R;
            double& s1 = s.eq_state[b][ch][0];
            double& s2 = s.eq_state[b][ch][1];
            for (unsigned i = 0; i < n; ++i) {
                const double in = x[i];
                const double y = c[0] * in + s1;
                s1 = s2 + c[1] * in - c[3] * y;
                s2 = c[2] * in - c[4] * y;
                x[i] = float(y);
            }
            if (std::fabs(s1) < 1e-25) s1 = 0;
            if (std::fabs(s2) < 1e-25) s2 = 0;
        }
    }

    if (s.comp > 0.05f) {
        const float v = s.comp;
        // Level offset, slope and make-up gain in dB. A comp of 5 gives o = 12 (a threshold of -12
        // dB), q = 0.714 (a ratio of 3.5) and u = 5.14; an envelope at full scale then gets 5.14 -
        // 8.57 = -3.43 dB.
        const float o = 2.4f * v, q = 1.0f / (v * -0.5f - 1.0f) + 1.0f, u = 1.44f * v * q;
        float e = s.comp_envelope;
        for (unsigned i = 0; i < n; ++i) {
            const float p = std::max(std::fabs(L[i]), std::fabs(R[i]));
            // The envelope rises with a 5 ms time constant and falls with 150 ms.
            const float k = p > e ? std::exp(inv * -200.0f) : std::exp(inv * -6.6666665f);
            e = (e - p) * k + p;
            const float level = 20.0f * std::log10(e + 1e-9f) + o;
            const float over = level > 0 ? level * q : 0.0f;
            const float g = std::pow(10.0f, (u - over) * 0.05f);
            L[i] *= g;
            R[i] *= g;
            // Only the reduction is recorded here, without the make-up gain.
            m = std::min(m, std::pow(10.0f, over * -0.05f));
        }
        s.comp_envelope = e < 1e-12f ? 0.0f : e;
    } else {
        s.comp_envelope = 0;
    }
    // Reports the deeper of the gate's and the compressor's lowest gain, not their product, and no
    // lower than -80 dB.
    s.reduction_db = m < 1 ? 20.0f * std::log10(std::max(m, 1e-4f)) : 0.0f;
}

void Engine::back(Strip& s, float* L, float* R, unsigned n, bool anySolo) {

    const float fader = s.gain_db > -59.9f ? std::pow(10.0f, s.gain_db * 0.05f) : 0.0f;
    // Pan only lowers the opposite side: 0.3 leaves the right at the fader and takes the left to
    // 0.7 of it.
    const float tl = fader * (s.pan > 0 ? 1 - s.pan : 1.0f);
    const float tr = fader * (s.pan < 0 ? 1 + s.pan : 1.0f);
    for (unsigned i = 0; i < n; ++i) {
        L[i] *= ramp(s.applied_gain_left, tl, i, n);
        R[i] *= ramp(s.applied_gain_right, tr, i, n);
    }
    s.applied_gain_left = tl;
    s.applied_gain_right = tr;
    // Read after the fader but before mute and solo, so a muted strip still shows its level.
    s.meter_left = meter(s.meter_left, L, n, m_z);
    s.meter_right = meter(s.meter_right, R, n, m_z);

    // Mute wins over solo.
    const bool silenced = s.mute || (anySolo && !s.solo);
    for (int k = 0; k < KR_BUSES; ++k) {
        const float target = !silenced && s.route[k] ? 1.0f : 0.0f;
        const float level = s.send_level[k];
        // Routing, mute and solo changes fade over one chunk; a send that is off and stays off is
        // skipped.
        if (!(level == 0 && target == 0)) {
            for (unsigned i = 0; i < n; ++i) {
                const float r = level == target ? 1.0f : ramp(level, target, i, n);
                buses[k].left[i] += level == target ? L[i] : L[i] * r;
                buses[k].right[i] += level == target ? R[i] : R[i] * r;
            }
        }
        s.send_level[k] = target;
    }
}

void Engine::bus(Bus& b, AudioBufferList* out, unsigned start, unsigned n) {
    const float target = b.mute               ? 0.0f
                         : b.gain_db > -59.9f ? std::pow(10.0f, b.gain_db * 0.05f)
                                              : 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        const float r = ramp(b.applied_gain, target, i, n);
        float l = b.left[i] * r, rr = b.right[i] * r;
        if (b.mono) l = rr = (l + rr) * 0.5f;
        // Clipping comes after the mono sum and before the meters, which therefore never exceed 1.
        l = l < 1.0f ? l : 1.0f;
        rr = rr < 1.0f ? rr : 1.0f;
        b.left[i] = l > -1.0f ? l : -1.0f;
        b.right[i] = rr > -1.0f ? rr : -1.0f;
    }
    b.applied_gain = target;
    b.meter_left = meter(b.meter_left, b.left.data(), n, m_z);
    b.meter_right = meter(b.meter_right, b.right.data(), n, m_z);
    for (int side = 0; side < 2; ++side) {
        unsigned m = 0;
        float* dst = locate(out, side == 0 ? b.channel_left : b.channel_right, start + n, &m);
        const float* src = side == 0 ? b.left.data() : b.right.data();
        // Buses sharing an output channel add up here, after their own clipping, so that sum can
        // pass full scale.
        if (dst)
            for (unsigned i = 0; i < n; ++i) dst[(start + i) * m] += src[i];
    }
}

} // namespace ref
