// The engine's two processing paths: which one an instance takes, and that
// they agree with each other where the reference has nothing to say.
#include "bench/engine/scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool processorRunsV3() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

int32_t pathOf(int32_t requested) {
    kr_engine* e = requested < 0 ? kr_engine_create() : kr_engine_create_isa(requested);
    const int32_t isa = kr_engine_isa(e);
    kr_engine_destroy(e);
    return isa;
}

// Sets or clears KORBELIN_ENGINE_ISA for one scope and puts it back.
class ForcedPath {
public:
    explicit ForcedPath(const char* value) {
        if (const char* old = std::getenv("KORBELIN_ENGINE_ISA")) m_old = old, m_had = true;
        if (value)
            setenv("KORBELIN_ENGINE_ISA", value, 1);
        else
            unsetenv("KORBELIN_ENGINE_ISA");
    }
    ~ForcedPath() {
        if (m_had)
            setenv("KORBELIN_ENGINE_ISA", m_old.c_str(), 1);
        else
            unsetenv("KORBELIN_ENGINE_ISA");
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(EnginePaths, CreationTakesTheBestPathUnlessThePortableOneIsForced) {
    const int32_t best = processorRunsV3() ? KR_ISA_X86_64_V3 : KR_ISA_PORTABLE;
    {
        ForcedPath none(nullptr);
        EXPECT_EQ(pathOf(-1), best);
        EXPECT_EQ(pathOf(KR_ISA_AUTO), best);
        EXPECT_EQ(pathOf(KR_ISA_PORTABLE), KR_ISA_PORTABLE);
        EXPECT_EQ(pathOf(KR_ISA_X86_64_V3), best); // falls back where it cannot run
        EXPECT_EQ(pathOf(99), KR_ISA_PORTABLE);
    }
    {
        ForcedPath portable("portable");
        EXPECT_EQ(pathOf(-1), KR_ISA_PORTABLE);
        EXPECT_EQ(pathOf(KR_ISA_X86_64_V3), best); // an explicit request wins
    }
    {
        ForcedPath other("fastest");
        EXPECT_EQ(pathOf(-1), best);
    }
}

// A NaN or an infinity in the input costs the same frames on both paths: a
// strip whose front runs beside a filtering strip loses the bad frame only,
// as it does alone.
TEST(EnginePaths, NonFiniteSamplesCostTheSameFramesOnBothPaths) {
    if (!processorRunsV3()) GTEST_SKIP() << "this processor has only the portable path";
    constexpr uint32_t kFrames = 509;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    scene::Io io[2] = {scene::Io(kFrames), scene::Io(kFrames)};
    kr_engine* engines[2] = {kr_engine_create_isa(KR_ISA_PORTABLE),
                             kr_engine_create_isa(KR_ISA_X86_64_V3)};
    for (kr_engine* e : engines) {
        scene::apply(e, scene::idle());
        kr_strip_set_gate(e, 0, 3);      // gate alone -> A1
        kr_strip_set_eq(e, 1, -6, 0, 0); // low shelf alone -> A2
        kr_strip_set_comp(e, 2, 5);      // compressor alone -> A3
        kr_strip_set_gate(e, 3, 2);      // gate and high shelf -> B1
        kr_strip_set_eq(e, 3, 0, 0, 4);
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < KR_BUSES; ++b) kr_strip_set_route(e, s, b, b == s);
        for (uint32_t s = 4; s < KR_STRIPS; ++s) kr_strip_set_route(e, s, 0, 0);
    }
    int spoiled[2] = {0, 0};
    for (int cycle = 0; cycle < 6; ++cycle) {
        for (int k = 0; k < 2; ++k) {
            io[k].fillSignal(uint64_t(cycle) * kFrames);
            if (cycle == 2) {
                io[k].input[2 * 100] = kNaN;
                io[k].input[2 * 300 + 1] = kInf;
                io[k].input[2 * 301] = -kNaN;
            }
            kr_process(engines[k], &io[k].in, &io[k].out, kFrames);
        }
        float peak = 1e-3f;
        for (float v : io[0].output) peak = std::max(peak, std::fabs(v));
        for (size_t i = 0; i < io[0].output.size(); ++i) {
            const float a = io[0].output[i], b = io[1].output[i];
            spoiled[0] += std::fabs(a) == 1.0f, spoiled[1] += std::fabs(b) == 1.0f;
            EXPECT_LE(std::fabs(a - b), 2e-6f * peak)
                << "cycle " << cycle << ", frame " << i / 10 << ", bus channel " << i % 10;
        }
    }
    EXPECT_GT(spoiled[0], 0) << "the bad samples must show somewhere";
    EXPECT_EQ(spoiled[0], spoiled[1]);
    for (kr_engine* e : engines) kr_engine_destroy(e);
}

} // namespace
