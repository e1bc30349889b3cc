/*
 * Runs one strip's gate, equaliser and level detector over a chunk. planFront goes first: it turns
 * the settings into a FrontPlan, resets the state of a gate or detector that is off and refreshes
 * the coefficients. runFront then picks the kernel built for exactly that set of stages, which
 * rewrites l and r in place and fills env for the gain law. State that outlives the chunk lives in
 * Strip; a kernel works on local copies and writes them back at the end.
 */
#include "engine/kr_front.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kr::KR_ISA {

namespace {

// The order of the operands matters: a NaN in a fails the comparison and gives b, while a NaN in b
// is returned.
inline float absMax(float a, float b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    return a > b ? a : b;
}

#if defined(__SSE2__)
// Left and right side by side in the two lanes of a register; every band's
// output is rounded to float before the next band.
template <int Bands> struct Equaliser {
    // s1 and s2 are each band's two filter memories, left side in the low lane and right side in
    // the high one.
    __m128d b0[Bands], b1[Bands], b2[Bands], a1[Bands], a2[Bands], s1[Bands], s2[Bands];

    Equaliser(const Strip& s, const int* active) {
        for (int k = 0; k < Bands; ++k) {
            const double* q = s.eq_coef[active[k]];
            b0[k] = _mm_set1_pd(q[0]), b1[k] = _mm_set1_pd(q[1]), b2[k] = _mm_set1_pd(q[2]);
            a1[k] = _mm_set1_pd(q[3]), a2[k] = _mm_set1_pd(q[4]);
            const auto& st = s.eq_state[active[k]];
            s1[k] = _mm_set_pd(st[1][0], st[0][0]);
            s2[k] = _mm_set_pd(st[1][1], st[0][1]);
        }
    }
    inline void step(float& l, float& r) {
        __m128d x = _mm_set_pd(double(r), double(l));
        __m128 y32 = _mm_setzero_ps();
        for (int k = 0; k < Bands; ++k) {
            // Transposed direct form II. s1 has to be renewed before s2 because it needs the old
            // s2. The memories take y in full double precision; only the next band sees it
            // rounded.
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0[k], x), s1[k]);
            s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_mul_pd(b1[k], x)), _mm_mul_pd(a1[k], y));
            s2[k] = _mm_sub_pd(_mm_mul_pd(b2[k], x), _mm_mul_pd(a2[k], y));
            y32 = _mm_cvtpd_ps(y);
            x = _mm_cvtps_pd(y32);
        }
        l = _mm_cvtss_f32(y32);
        r = _mm_cvtss_f32(_mm_shuffle_ps(y32, y32, 1));
    }
    void store(Strip& s, const int* active) const {
        for (int k = 0; k < Bands; ++k) {
            auto& st = s.eq_state[active[k]];
            _mm_storel_pd(&st[0][0], s1[k]);
            _mm_storeh_pd(&st[1][0], s1[k]);
            _mm_storel_pd(&st[0][1], s2[k]);
            _mm_storeh_pd(&st[1][1], s2[k]);
        }
    }
};
#else
// The same recurrence without SSE2, one side at a time; writing y back through side hands the
// rounded value to the next band.
template <int Bands> struct Equaliser {
    double q[Bands][5], st[Bands][2][2];
    Equaliser(const Strip& s, const int* active) {
        for (int k = 0; k < Bands; ++k) {
            for (int j = 0; j < 5; ++j) q[k][j] = s.eq_coef[active[k]][j];
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 2; ++j) st[k][c][j] = s.eq_state[active[k]][c][j];
        }
    }
    inline void step(float& l, float& r) {
        float* side[2] = {&l, &r};
        for (int k = 0; k < Bands; ++k)
            for (int c = 0; c < 2; ++c) {
                const double x = *side[c];
                const double y = q[k][0] * x + st[k][c][0];
                st[k][c][0] = st[k][c][1] + q[k][1] * x - q[k][3] * y;
                st[k][c][1] = q[k][2] * x - q[k][4] * y;
                *side[c] = static_cast<float>(y);
            }
    }
    void store(Strip& s, const int* active) const {
        for (int k = 0; k < Bands; ++k)
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 2; ++j) s.eq_state[active[k]][c][j] = st[k][c][j];
    }
};
#endif

template <bool Gate, int Bands, bool Comp>
float front(Strip& s, const GateParams& gp, const int* active, const CompParams& cp,
            float* __restrict l, float* __restrict r, uint32_t n, float* __restrict env) {
    float g = s.gate_gain;
    int32_t hold = s.gate_hold;
    float lowest = 1.0f;
    float e = s.comp_envelope;
    Equaliser<Bands> eq(s, active);
    // A block of frames passes each stage in turn: a frame's path through
    // all of them is longer than the processor overlaps well, while one
    // stage's chain from frame to frame is short.
    constexpr uint32_t kBlock = 16;
    for (uint32_t base = 0; base < n; base += kBlock) {
        // Comparing n - base avoids overflow in base + kBlock. With n = 40 the blocks are 0-15,
        // 16-31 and 32-39.
        const uint32_t end = n - base < kBlock ? n : base + kBlock;
        if constexpr (Gate) {
            for (uint32_t i = base; i < end; ++i) {
                float target = 0.0f;
                if (absMax(l[i], r[i]) > gp.threshold) {
                    // Each frame above the threshold reloads the count, so closing starts only
                    // after gp.hold quiet frames in a row have used it up.
                    hold = gp.hold;
                    target = 1.0f;
                } else if (hold > 0) {
                    --hold;
                    target = 1.0f;
                }
                // At its target the gain stays put; skipping the update keeps
                // an open gate off the recurrence's critical path.
                if (target != g) g = g + (target > g ? gp.openStep : gp.closeStep) * (target - g);
                lowest = g < lowest ? g : lowest;
                l[i] *= g;
                r[i] *= g;
            }
        }
        if constexpr (Bands > 0)
            for (uint32_t i = base; i < end; ++i) eq.step(l[i], r[i]);
        if constexpr (Comp) {
            for (uint32_t i = base; i < end; ++i) {
                const float p = absMax(l[i], r[i]);
                // One-pole smoothing towards the peak, where a coefficient nearer 1 is slower:
                // from e = 0 with p = 1 and 0.9, e becomes 0.1.
                e = (e - p) * (p > e ? cp.attack : cp.release) + p;
                env[i] = e;
            }
        }
    }
    if constexpr (Gate) {
        // A long-closed gate would otherwise creep into denormals.
        s.gate_gain = g < 1e-30f ? 0.0f : g;
        s.gate_hold = hold;
    }
    if constexpr (Bands > 0) eq.store(s, active);
    if constexpr (Comp) s.comp_envelope = e;
    return lowest;
}

using Kernel = float (*)(Strip&, const GateParams&, const int*, const CompParams&, float*, float*,
                         uint32_t, float*);

// The index is the number of active bands, 0 to 3; which bands they are comes from active at run
// time.
template <bool Gate, bool Comp>
constexpr Kernel kernels[4] = {front<Gate, 0, Comp>, front<Gate, 1, Comp>, front<Gate, 2, Comp>,
                               front<Gate, 3, Comp>};

} // namespace

FrontPlan planFront(Strip& s, const ChunkConstants& c) {
    FrontPlan p;
    const float gateAmount = s.gate.load(relaxed);
    p.gateOn = gateAmount > 0.05f;
    if (p.gateOn) {
        // The threshold is -70 dB plus 5 dB per unit of amount: 2 gives 10^-3, or -60 dB.
        p.gate = {std::pow(10.0f, gateAmount * 0.25f - 3.5f), 1.0f - c.gateAttack,
                  1.0f - c.gateRelease, c.gateHold};
    } else {
        // A gate switched on later starts fully open, with no hold left over from its last use.
        s.gate_gain = 1.0f;
        s.gate_hold = 0;
    }
    p.compAmount = s.comp.load(relaxed);
    p.compOn = p.compAmount > 0.05f;
    p.comp = {c.compAttack, c.compRelease};
    if (!p.compOn) s.comp_envelope = 0.0f;
    // This must come before the kernel loads coefficients and memories, since it may recompute the
    // former and clear the memories of a band just leaving 0 dB.
    p.bands = prepareEqualiser(s, c, p.active);
    return p;
}

float runFront(Strip& s, const FrontPlan& p, float* l, float* r, uint32_t n, float* env) {
    const Kernel k =
        p.gateOn ? (p.compOn ? kernels<true, true>[p.bands] : kernels<true, false>[p.bands])
                 : (p.compOn ? kernels<false, true>[p.bands] : kernels<false, false>[p.bands]);
    return k(s, p.gate, p.active, p.comp, l, r, n, env);
}

} // namespace kr::KR_ISA
