// The suppressor runs on the audio thread: once prepared, processing and
// changing its strength allocate nothing.
#include "audio/denoise/noise_suppressor.h"
#include "tests/engine/heap_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(NoiseSuppressorAllocation, ProcessingAndStrengthChangesAllocateNothing) {
    for (double rate : {48000.0, 44100.0}) {
        denoise::NoiseSuppressor ns;
        ASSERT_TRUE(ns.prepare(rate));
        std::vector<float> l(1024), r(1024);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.1f * float(std::sin(0.05 * double(i)));
        const long before = heapAllocations();
        const denoise::Strength order[] = {denoise::Strength::strong, denoise::Strength::mild,
                                           denoise::Strength::off, denoise::Strength::strong};
        for (int round = 0; round < 200; ++round) {
            ns.setStrength(order[(round / 50) % 4]);
            ns.process(l.data(), r.data(), uint32_t(128 + (round % 3) * 300));
        }
        EXPECT_EQ(heapAllocations() - before, 0) << rate;
    }
}

// The counter itself sees an allocation, so the zero above means something.
TEST(NoiseSuppressorAllocation, TheCounterSeesAnAllocation) {
    const long before = heapAllocations();
    auto* volatile p = new std::vector<float>(16);
    delete p;
    EXPECT_GE(heapAllocations() - before, 1);
}
