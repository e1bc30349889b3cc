// One strip's chain over a chunk: mono fold, gate, equaliser, compressor,
// gain-reduction reading, gain and pan, meters, sends.
#include "engine/kr_chain.h"
#include "engine/kr_dsp.h"
#include "engine/kr_front.h"

#include <cmath>

using kr::relaxed;

namespace kr {

float faderGain(float db) {
    return db > -59.9f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

namespace {

void monoFold(float* __restrict l, float* __restrict r, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const float m = (l[i] + r[i]) * 0.5f;
        l[i] = m;
        r[i] = m;
    }
}

void gainAndPan(Strip& s, float* l, float* r, uint32_t n) {
    const float fader = faderGain(s.gain_db.load(relaxed));
    const float pan = s.pan.load(relaxed);
    const float leftTarget = fader * (pan > 0.0f ? 1.0f - pan : 1.0f);
    const float rightTarget = fader * (pan < 0.0f ? 1.0f + pan : 1.0f);
    applyRamp(l, n, Ramp(s.applied_gain_left, leftTarget, n));
    applyRamp(r, n, Ramp(s.applied_gain_right, rightTarget, n));
    s.applied_gain_left = leftTarget;
    s.applied_gain_right = rightTarget;
}

void sends(kr_engine* e, Strip& s, const float* l, const float* r, uint32_t n, bool anySolo) {
    const bool silenced = s.mute.load(relaxed) != 0 || (anySolo && s.solo.load(relaxed) == 0);
    for (uint32_t k = 0; k < KR_BUSES; ++k) {
        const float target = (!silenced && s.route[k].load(relaxed) != 0) ? 1.0f : 0.0f;
        const float level = s.send_level[k];
        Bus& bus = e->buses[k];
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

void processStrip(kr_engine* e, Strip& s, const ChunkConstants& c, uint32_t n, bool anySolo) {
    float* l = e->work_left;
    float* r = e->work_right;
    if (s.mono.load(relaxed)) monoFold(l, r, n);

    const float gateAmount = s.gate.load(relaxed);
    const float compAmount = s.comp.load(relaxed);
    GateParams gate{};
    const bool gateOn = gateAmount > 0.05f;
    if (gateOn) {
        gate = {std::pow(10.0f, gateAmount * 0.25f - 3.5f), 1.0f - c.gateAttack,
                1.0f - c.gateRelease, c.gateHold};
    } else {
        s.gate_gain = 1.0f;
        s.gate_hold = 0;
    }
    const bool compOn = compAmount > 0.05f;
    const CompParams comp{c.compAttack, c.compRelease};
    if (!compOn) s.comp_envelope = 0.0f;
    int active[3];
    const int bands = prepareEqualiser(s, c, active);

    float lowest = 1.0f;
    if (gateOn || bands > 0 || compOn) {
        float* env = e->scratch.level;
        lowest = runFront(s, gateOn ? &gate : nullptr, bands, active, compOn ? &comp : nullptr, l,
                          r, n, env)
                     .gateLowest;
        flushEqualiser(s, bands, active);
        if (compOn) {
            // Below 1e-12 it is as good as 0; a NaN that came in must not stay.
            if (!(s.comp_envelope >= 1e-12f) || std::isinf(s.comp_envelope)) s.comp_envelope = 0.0f;
            const float m = compressorGains(compAmount, env, l, r, n, e->scratch);
            lowest = m < lowest ? m : lowest;
        }
    }
    const float floor = lowest > 1e-4f ? lowest : 1e-4f;
    s.reduction_db.store(lowest < 1.0f ? 20.0f * std::log10(floor) : 0.0f, relaxed);

    gainAndPan(s, l, r, n);
    s.meter_left.store(meterStep(s.meter_left.load(relaxed), peakAbs(l, n), c.meterDecay), relaxed);
    s.meter_right.store(meterStep(s.meter_right.load(relaxed), peakAbs(r, n), c.meterDecay),
                        relaxed);
    sends(e, s, l, r, n, anySolo);
}

} // namespace kr
