// The engine against the scalar reference: the same formulas, so the same
// output to float precision, through parameter changes between cycles. Both
// processing paths are held to it, and to each other: within 2e-6 of the
// cycle's peak (the x86-64-v3 path fuses multiply-adds and keeps the
// equaliser in double precision from band to band, so it rounds differently).
#include "bench/engine/scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

struct Step {
    const char* name;
    scene::Settings settings;
    std::function<void(kr_engine*, ref::Engine&)> change; // applied halfway
    bool bursts = false; // 150 ms of signal, 150 ms of silence: gates close and reopen
};

// Each strip set up differently, so that a group of strips side by side
// mixes stages that are on and off and bands that are flat.
void mixed(kr_engine* e, ref::Engine& r) {
    struct S {
        float gate, comp, low, mid, high, pan;
    };
    const S s[KR_STRIPS] = {{4, 0, 0, 0, 0, 0},     {0, 0, -9, 0, 0, 0.2f}, {0, 6, 0, 5, -4, 0},
                            {0, 0, 0, 0, 0, -0.4f}, {6, 8, 3, -6, 2, 0},    {0, 3, 0, 0, 0, 0},
                            {0, 0, 0, 0, 7, -0.5f}};
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        kr_strip_set_gate(e, i, s[i].gate), r.strips[i].gate = s[i].gate;
        kr_strip_set_comp(e, i, s[i].comp), r.strips[i].comp = s[i].comp;
        kr_strip_set_eq(e, i, s[i].low, s[i].mid, s[i].high);
        r.strips[i].eq_low_db = s[i].low, r.strips[i].eq_mid_db = s[i].mid;
        r.strips[i].eq_high_db = s[i].high;
        kr_strip_set_pan(e, i, s[i].pan), r.strips[i].pan = s[i].pan;
    }
}

// Keys of every kind: one strip keying two, a loop, a deep cut, a high
// threshold, a muted key.
void ducking(kr_engine* e, ref::Engine& r) {
    struct D {
        int by;
        float depth, threshold;
    };
    const D d[KR_STRIPS] = {{-1, -12, -40}, {0, -12, -40}, {0, -40, -30}, {4, -6, -10},
                            {3, -20, -40},  {6, -12, -40}, {-1, -12, -40}};
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        kr_strip_set_duck_by(e, i, d[i].by), r.strips[i].duck_by = d[i].by;
        kr_strip_set_duck_db(e, i, d[i].depth), r.strips[i].duck_db = d[i].depth;
        kr_strip_set_duck_threshold_db(e, i, d[i].threshold);
        r.strips[i].duck_threshold_db = d[i].threshold;
    }
    kr_strip_set_mute(e, 6, 1), r.strips[6].mute = 1;
}

float worstDifference(const Step& step, int32_t isa, uint32_t frames, int cycles) {
    kr_engine* e = kr_engine_create_isa(isa);
    EXPECT_EQ(kr_engine_isa(e), isa);
    auto r = std::make_unique<ref::Engine>();
    scene::apply(e, step.settings);
    scene::apply(*r, step.settings);
    scene::Io a(frames), b(frames);
    float worst = 0, loudest = 0;
    for (int c = 0; c < cycles; ++c) {
        if (c == cycles / 2 && step.change) step.change(e, *r);
        a.fillSignal(uint64_t(c) * frames);
        b.fillSignal(uint64_t(c) * frames);
        // Louder input so that compressor and clip both work.
        for (auto& v : a.input) v *= 3.0f;
        for (auto& v : b.input) v *= 3.0f;
        for (size_t i = 0; step.bursts && i < a.input.size(); ++i)
            if ((uint64_t(c) * frames + i / 2) / 7200 % 2) a.input[i] = b.input[i] = 0.0f;
        kr_process(e, &a.in, &a.out, frames);
        r->process(&b.in, &b.out, frames);
        // Relative to the cycle's peak: strips may cancel in a bus sum, so a
        // sample-by-sample ratio would magnify their rounding.
        float peak = 1e-3f, diff = 0;
        for (size_t i = 0; i < a.output.size(); ++i) {
            peak = std::max(peak, std::fabs(b.output[i]));
            diff = std::max(diff, std::fabs(a.output[i] - b.output[i]));
        }
        worst = std::max(worst, diff / peak);
        loudest = std::max(loudest, peak);
        for (uint32_t s = 0; s < KR_STRIPS; ++s) {
            EXPECT_NEAR(kr_strip_get_reduction_db(e, s), r->strips[s].reduction_db, 1e-3)
                << step.name;
            float l, rr;
            kr_strip_get_meter(e, s, &l, &rr);
            EXPECT_NEAR(l, r->strips[s].meter_left, 1e-5f * std::max(1.0f, l)) << step.name;
            EXPECT_NEAR(kr_strip_get_duck_db(e, s), r->strips[s].duck_reduction_db, 1e-3)
                << step.name;
        }
    }
    kr_engine_destroy(e);
    EXPECT_GT(loudest, 0.5f) << step.name << ": the comparison needs signal";
    return worst;
}

class EngineMatchesReference : public testing::TestWithParam<int32_t> {};

TEST_P(EngineMatchesReference, AcrossConfigurationsAndChanges) {
    const int32_t isa = GetParam();
    {
        kr_engine* probe = kr_engine_create_isa(isa);
        const bool runs = kr_engine_isa(probe) == isa;
        kr_engine_destroy(probe);
        if (!runs) GTEST_SKIP() << "this processor or build has no such path";
    }
    const Step steps[] = {
        {"idle", scene::idle(), nullptr},
        {"full", scene::full(), nullptr},
        {"full, then mono strips, bus mono, muted strip", scene::full(),
         [](kr_engine* e, ref::Engine& r) {
             for (uint32_t s = 0; s < KR_STRIPS; ++s)
                 kr_strip_set_mono(e, s, 1), r.strips[s].mono = 1;
             kr_bus_set_mono(e, 1, 1), r.buses[1].mono = 1;
             kr_strip_set_mute(e, 2, 1), r.strips[2].mute = 1;
         }},
        {"idle, then eq and dynamics switched on, bus gain, solo", scene::idle(),
         [](kr_engine* e, ref::Engine& r) {
             kr_strip_set_eq(e, 0, -12, 12, 0), r.strips[0].eq_low_db = -12,
                                                r.strips[0].eq_mid_db = 12;
             kr_strip_set_comp(e, 1, 10), r.strips[1].comp = 10;
             kr_strip_set_gate(e, 1, 10), r.strips[1].gate = 10;
             kr_bus_set_gain_db(e, 0, -6), r.buses[0].gain_db = -6;
             kr_strip_set_solo(e, 3, 1), r.strips[3].solo = 1;
             kr_strip_set_gain_db(e, 4, 6), r.strips[4].gain_db = 6;
         }},
        {"full, then everything off again", scene::full(),
         [](kr_engine* e, ref::Engine& r) {
             scene::apply(e, scene::idle());
             scene::apply(r, scene::idle());
         }},
        {"full, then mixed strips", scene::full(), mixed},
        {"full in bursts, then mixed strips", scene::full(), mixed, true},
        {"full in bursts, then ducking", scene::full(), ducking, true},
        {"full in bursts, mixed strips, then ducking", scene::full(),
         [](kr_engine* e, ref::Engine& r) {
             mixed(e, r);
             ducking(e, r);
         },
         true},
        {"full, then mixed strips with two fewer fronts and one more", scene::full(),
         [](kr_engine* e, ref::Engine& r) {
             mixed(e, r);
             kr_strip_set_gate(e, 0, 0), r.strips[0].gate = 0;
             kr_strip_set_eq(e, 1, 0, 0, 0), r.strips[1].eq_low_db = 0;
             kr_strip_set_eq(e, 3, 0, -3, 0), r.strips[3].eq_mid_db = -3;
         }},
    };
    for (const auto& step : steps) {
        EXPECT_LT(worstDifference(step, isa, 512, 40), 2e-6f) << step.name;
        EXPECT_LT(worstDifference(step, isa, 509, 40), 2e-6f) << step.name << ", odd cycles";
        EXPECT_LT(worstDifference(step, isa, 20000, 4), 2e-6f) << step.name << ", long cycles";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineMatchesReference,
                         testing::Values(KR_ISA_PORTABLE, KR_ISA_X86_64_V3),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == KR_ISA_PORTABLE ? "Portable" : "X86_64_V3";
                         });

} // namespace
