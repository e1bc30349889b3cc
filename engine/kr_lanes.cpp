/*
 * Runs the front for several strips at once, each strip's left and right side in two neighbouring
 * lanes of an eight-float vector. The plans must already have been made by planFront.
 * runFrontLanes gathers the stages any strip of the group needs and calls the matching kernel, in
 * which strips that lack a stage get neutral values for it. The kernel loads state from the
 * strips, turns blocks of eight frames so that one vector holds one frame of all lanes, runs the
 * stages, turns the block back, and finally writes state to the strips that use it.
 */
#include "engine/kr_lanes.h"

#include <immintrin.h>
#include <type_traits>

namespace kr::KR_ISA {

namespace {

// Eight rows of eight floats become eight columns.
inline void transpose(__m256 r[8]) {
    // Unpack and shuffle work inside each 128-bit half, so u0 holds column 0 of rows 0-3 in its
    // low half and column 4 in its high half. The last step joins halves: 0x20 takes the two low
    // ones for columns 0-3, 0x31 the two high ones for columns 4-7. Applied twice, the function
    // restores the block.
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The larger magnitude of each strip's two sides in both of its lanes, taken
// as the one-strip front takes it (a NaN on the left gives the right).
inline __m256 pairPeak(__m256 x) {
    // Clearing the sign bit gives the magnitude. The permute swaps the two sides of each strip,
    // and max returns its second operand when either is a NaN, so the even lane has absMax's
    // result. Copying it to the odd lane keeps both sides of a strip on identical gate and
    // detector values.
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    return _mm256_moveldup_ps(_mm256_max_ps(a, _mm256_permute_ps(a, 0xB1)));
}

bool hasBand(const FrontPlan& p, int band) {
    // The search stops at p.bands because the unused entries of active are 0, which would read as
    // the low band.
    for (int k = 0; k < p.bands; ++k)
        if (p.active[k] == band) return true;
    return false;
}

// A lane's band: its strip's filter, or a pass-through (1, 0, 0, 0, 0) whose
// memories stay 0, for a strip that leaves the band at 0 dB.
// Its memories are masked to 0 every frame, so that a NaN or infinity passing
// through costs that frame alone, as it does where the band is not run.
struct LaneSetup {
    // Indexed by lane, and aligned for the aligned loads and stores in run. off and on are bit
    // masks, all ones or all zeros, not numbers.
    alignas(32) float threshold[8], gain[8], env[8], off[8];
    alignas(32) int32_t hold[8];
    alignas(32) double coef[3][5][8], s1[3][8], s2[3][8], on[3][8];
};

// Gate, Bands and Comp describe the whole group, so a strip may pass through stages its own plan
// leaves out. count must not exceed kLaneStrips.
template <bool Gate, int Bands, bool Comp>
void run(kr_engine* e, LaneStrip* group, int count, const ChunkConstants& c, uint32_t n,
         const int* bands) {
    LaneSetup u{};
    const float* in[8];
    float* out[8];
    float* envOut[kLaneStrips];
    for (int j = 0; j < kLaneStrips; ++j) {
        const bool real = j < count;
        // Places without a strip read lane_zero and write lane_spill, which they all share. Both
        // are stepped through like real buffers, so they too must reach n rounded up to a multiple
        // of eight: 16 frames for n = 13.
        envOut[j] = real ? group[j].env : e->lane_spill;
        for (int side = 0; side < 2; ++side) {
            const int lane = 2 * j + side;
            in[lane] = real ? (side ? group[j].right : group[j].left) : e->lane_zero;
            out[lane] = real ? (side ? group[j].right : group[j].left) : e->lane_spill;
            const Strip* s = real ? group[j].strip : nullptr;
            const FrontPlan* p = real ? group[j].plan : nullptr;
            const bool gateOn = p && p->gateOn;
            u.threshold[lane] = gateOn ? p->gate.threshold : 0.0f;
            u.gain[lane] = gateOn ? s->gate_gain : 1.0f;
            u.hold[lane] = gateOn ? s->gate_hold : 0;
            // With the gate off the mask forces the target to 1 while the gain starts at 1, so the
            // gain never moves and the samples are multiplied by exactly 1.
            u.off[lane] = gateOn ? 0.0f : __builtin_bit_cast(float, -1);
            // A strip without the compressor still has its detector run when another strip needs
            // one. Its env buffer is overwritten, but its stored envelope is left alone.
            u.env[lane] = p && p->compOn ? s->comp_envelope : 0.0f;
            for (int k = 0; k < Bands; ++k) {
                const bool on = p && hasBand(*p, bands[k]);
                for (int q = 0; q < 5; ++q)
                    u.coef[k][q][lane] = on ? s->eq_coef[bands[k]][q] : (q == 0 ? 1.0 : 0.0);
                u.on[k][lane] = on ? __builtin_bit_cast(double, int64_t(-1)) : 0.0;
                u.s1[k][lane] = on ? s->eq_state[bands[k]][side][0] : 0.0;
                u.s2[k][lane] = on ? s->eq_state[bands[k]][side][1] : 0.0;
            }
        }
    }

    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 threshold = _mm256_load_ps(u.threshold), off = _mm256_load_ps(u.off);
    // Step sizes, hold and detector coefficients are shared by all lanes, so c must be the
    // constants the plans were made from; only the threshold differs between strips.
    const __m256 open = _mm256_set1_ps(1.0f - c.gateAttack);
    const __m256 close = _mm256_set1_ps(1.0f - c.gateRelease);
    const __m256i holdFrames = _mm256_set1_epi32(c.gateHold);
    const __m256 attack = _mm256_set1_ps(c.compAttack), release = _mm256_set1_ps(c.compRelease);
    __m256 g = _mm256_load_ps(u.gain), lowest = one, env = _mm256_load_ps(u.env);
    __m256i hold = _mm256_load_si256(reinterpret_cast<const __m256i*>(u.hold));
    // Eight doubles take two registers: half 0 holds lanes 0-3, half 1 lanes 4-7.
    __m256d b0[3][2], b1[3][2], b2[3][2], a1[3][2], a2[3][2], s1[3][2], s2[3][2], on[3][2];
    for (int k = 0; k < Bands; ++k)
        for (int h = 0; h < 2; ++h) {
            b0[k][h] = _mm256_load_pd(u.coef[k][0] + 4 * h);
            b1[k][h] = _mm256_load_pd(u.coef[k][1] + 4 * h);
            b2[k][h] = _mm256_load_pd(u.coef[k][2] + 4 * h);
            a1[k][h] = _mm256_load_pd(u.coef[k][3] + 4 * h);
            a2[k][h] = _mm256_load_pd(u.coef[k][4] + 4 * h);
            s1[k][h] = _mm256_load_pd(u.s1[k] + 4 * h);
            s2[k][h] = _mm256_load_pd(u.s2[k] + 4 * h);
            on[k][h] = _mm256_load_pd(u.on[k] + 4 * h);
        }

    // One stage for one frame of all lanes. A block of frames passes each
    // stage in turn: a frame's path through all of them is longer than the
    // processor overlaps well, while one stage's chain from frame to frame is
    // short. Every band's output is rounded to float before the next band, as
    // where a strip runs alone.
    auto gate = [&](__m256 & x) __attribute__((always_inline)) {
        if constexpr (Gate) {
            const __m256 above =
                _mm256_or_ps(_mm256_cmp_ps(pairPeak(x), threshold, _CMP_GT_OQ), off);
            // True lanes are -1, so held serves both as a mask for the target and as the decrement
            // below: a count of 5 becomes 4, a count of 0 stays 0. It is taken before hold
            // changes, as in the one-strip gate.
            const __m256i held = _mm256_cmpgt_epi32(hold, _mm256_setzero_si256());
            const __m256 target =
                _mm256_and_ps(_mm256_or_ps(above, _mm256_castsi256_ps(held)), one);
            hold = _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_add_epi32(hold, held)),
                                 _mm256_castsi256_ps(holdFrames), above));
            const __m256 step = _mm256_blendv_ps(close, open, _mm256_cmp_ps(target, g, _CMP_GT_OQ));
            // No test for a gain already at its target is needed, since the difference is then 0
            // and g keeps its value.
            g = _mm256_fmadd_ps(step, _mm256_sub_ps(target, g), g);
            lowest = _mm256_min_ps(lowest, g);
            x = _mm256_mul_ps(x, g);
        }
    };
    auto band = [&](int k, __m256& x) __attribute__((always_inline)) {
        __m128 half[2] = {_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1)};
        for (int h = 0; h < 2; ++h) {
            const __m256d v = _mm256_cvtps_pd(half[h]);
            const __m256d y = _mm256_fmadd_pd(b0[k][h], v, s1[k][h]);
            // m1 reads the old s2, so both new memories are computed before either is stored.
            const __m256d m1 =
                _mm256_fnmadd_pd(a1[k][h], y, _mm256_fmadd_pd(b1[k][h], v, s2[k][h]));
            const __m256d m2 = _mm256_fnmadd_pd(a2[k][h], y, _mm256_mul_pd(b2[k][h], v));
            s1[k][h] = _mm256_and_pd(on[k][h], m1);
            s2[k][h] = _mm256_and_pd(on[k][h], m2);
            half[h] = _mm256_cvtpd_ps(y);
        }
        x = _mm256_set_m128(half[1], half[0]);
    };
    auto comp = [&](const __m256& x, __m256& detector) __attribute__((always_inline)) {
        if constexpr (Comp) {
            const __m256 p = pairPeak(x);
            const __m256 k = _mm256_blendv_ps(release, attack, _mm256_cmp_ps(p, env, _CMP_GT_OQ));
            // Both lanes of a strip start from the same envelope and see the same peak, so they
            // stay equal and either one can be read afterwards.
            env = _mm256_fmadd_ps(_mm256_sub_ps(env, p), k, p);
            detector = env;
        }
    };

    for (uint32_t base = 0; base < n; base += 8) {
        __m256 x[8], detector[8];
        for (int lane = 0; lane < 8; ++lane) {
            x[lane] = _mm256_loadu_ps(in[lane] + base);
            // In a short last block comp fills only the first frames; the zeros keep the later
            // transpose from reading unset vectors.
            detector[lane] = _mm256_setzero_ps();
        }
        // Before this x[i] is eight frames of lane i, afterwards it is frame i of all lanes.
        transpose(x);
        // The last few frames; the chunk buffers reach past them, so the
        // block is still loaded and stored whole.
        // A whole block's count is a constant, so that its loops unroll and
        // the block stays in registers.
        auto stages = [&](auto frames) __attribute__((always_inline)) {
            for (int f = 0; f < frames; ++f) gate(x[f]);
            for (int k = 0; k < Bands; ++k)
                for (int f = 0; f < frames; ++f) band(k, x[f]);
            for (int f = 0; f < frames; ++f) comp(x[f], detector[f]);
        };
        // With n = 13 the second block runs 5 frames. The other 3 skip every stage, so state does
        // not advance past n, and for real strips they are stored back as they were loaded.
        if (n - base >= 8)
            stages(std::integral_constant<int, 8>{});
        else
            stages(int(n - base));
        transpose(x);
        for (int lane = 0; lane < 8; ++lane) _mm256_storeu_ps(out[lane] + base, x[lane]);
        if constexpr (Comp) {
            // After the turn, row 2 * j holds strip j's eight detector values in frame order.
            transpose(detector);
            for (int j = 0; j < kLaneStrips; ++j)
                _mm256_storeu_ps(envOut[j] + base, detector[2 * j]);
        }
    }

    _mm256_store_ps(u.gain, g);
    // The thresholds already sit in a register, so their array is reused to carry out the lowest
    // gains.
    _mm256_store_ps(u.threshold, lowest);
    _mm256_store_ps(u.env, env);
    _mm256_store_si256(reinterpret_cast<__m256i*>(u.hold), hold);
    for (int k = 0; k < Bands; ++k)
        for (int h = 0; h < 2; ++h) {
            _mm256_store_pd(u.s1[k] + 4 * h, s1[k][h]);
            _mm256_store_pd(u.s2[k] + 4 * h, s2[k][h]);
        }
    // Only real strips get state back, and only for stages in their own plan, so a neutral lane's
    // values never replace a strip's stored state.
    for (int j = 0; j < count; ++j) {
        Strip& s = *group[j].strip;
        const FrontPlan& p = *group[j].plan;
        const int left = 2 * j;
        group[j].lowest = 1.0f;
        if (p.gateOn) {
            // A long-closed gate would otherwise creep into denormals.
            s.gate_gain = u.gain[left] < 1e-30f ? 0.0f : u.gain[left];
            s.gate_hold = u.hold[left];
            group[j].lowest = u.threshold[left];
        }
        for (int k = 0; k < Bands; ++k) {
            // A band this strip skipped has lane memories of 0; its eq_state keeps what it held.
            if (!hasBand(p, bands[k])) continue;
            for (int side = 0; side < 2; ++side) {
                s.eq_state[bands[k]][side][0] = u.s1[k][left + side];
                s.eq_state[bands[k]][side][1] = u.s2[k][left + side];
            }
        }
        if (p.compOn) s.comp_envelope = u.env[left];
    }
}

using Kernel = void (*)(kr_engine*, LaneStrip*, int, const ChunkConstants&, uint32_t, const int*);

template <bool Gate, bool Comp>
constexpr Kernel kernels[4] = {run<Gate, 0, Comp>, run<Gate, 1, Comp>, run<Gate, 2, Comp>,
                               run<Gate, 3, Comp>};

} // namespace

// Each strip's l, r and env buffers must be writable up to n rounded up to a multiple of eight,
// because blocks are loaded and stored whole.
void runFrontLanes(kr_engine* e, LaneStrip* group, int count, const ChunkConstants& c, uint32_t n) {
    bool gate = false, comp = false;
    bool used[3] = {false, false, false};
    for (int j = 0; j < count; ++j) {
        const FrontPlan& p = *group[j].plan;
        gate = gate || p.gateOn;
        comp = comp || p.compOn;
        for (int k = 0; k < p.bands; ++k) used[p.active[k]] = true;
    }
    int bands[3], count3 = 0;
    // Ascending order keeps the bands in the sequence the one-strip front uses. If one strip runs
    // band 0 and another bands 0 and 2, bands becomes 0, 2 and the first strip passes through band
    // 2.
    for (int b = 0; b < 3; ++b)
        if (used[b]) bands[count3++] = b;
    const Kernel k = gate ? (comp ? kernels<true, true>[count3] : kernels<true, false>[count3])
                          : (comp ? kernels<false, true>[count3] : kernels<false, false>[count3]);
    k(e, group, count, c, n, bands);
}

} // namespace kr::KR_ISA
