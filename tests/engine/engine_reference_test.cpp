// The engine against the scalar reference: the same formulas, so the same
// output to float precision, through parameter changes between cycles.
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
};

float worstDifference(const Step& step, uint32_t frames, int cycles) {
    kr_engine* e = kr_engine_create();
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
        }
    }
    kr_engine_destroy(e);
    EXPECT_GT(loudest, 0.5f) << step.name << ": the comparison needs signal";
    return worst;
}

TEST(EngineMatchesReference, AcrossConfigurationsAndChanges) {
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
    };
    for (const auto& step : steps) {
        EXPECT_LT(worstDifference(step, 512, 40), 2e-6f) << step.name;
        EXPECT_LT(worstDifference(step, 20000, 4), 2e-6f) << step.name << ", long cycles";
    }
}

} // namespace
