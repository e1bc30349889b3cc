// The recorder's tests share an engine pumped by the test itself.
#pragma once

#include "media/recorder.h"
#include "media_test_support.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

// Strip 0 reads a two-channel input buffer and is routed to bus 1 (A2); every
// frame pumped in reaches the bus unchanged.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        kr_set_sample_rate(engine.get(), 48000);
        kr_strip_set_channels(engine.get(), 0, 0, 1);
        kr_strip_set_route(engine.get(), 0, 1, 1);
        pumpSilence(1024); // the strip's fade-in
    }

    // Runs the engine over frames new frames of 16-bit-grid noise, with full
    // scale now and then; returns them.
    std::vector<float> pump(int frames) {
        std::uniform_int_distribution<int> value(-32768, 32767);
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (float& v : out) {
            const int k = value(random);
            v = k == 32767 ? 1.0f : static_cast<float>(k) / 32768.0f;
        }
        process(out);
        return out;
    }
    void pumpSilence(int frames) { process(std::vector<float>(2 * static_cast<size_t>(frames))); }

    void process(std::vector<float> frames) {
        for (size_t at = 0; at < frames.size(); at += 2 * 512) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(512, (frames.size() - at) / 2));
            AudioBufferList input{1, {{2, n * 8, frames.data() + at}}};
            kr_process(engine.get(), &input, nullptr, n);
        }
    }

    mt::App app;
    mt::TempHome home;
    mt::EnginePtr engine{kr_engine_create()};
    std::mt19937 random{42};
};

// What a file of the given bit depth holds for v: full scale +1 becomes the
// largest code.
inline float quantized(float v, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    return static_cast<float>(std::clamp(std::round(v * scale), -scale, scale - 1) / scale);
}

inline void expectFileHolds(const QString& path, const std::vector<float>& frames, int bits) {
    const mt::Audio file = mt::readAudio(path, 48000);
    ASSERT_EQ(file.channels, 2);
    ASSERT_EQ(file.samples.size(), frames.size()) << "frame count";
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(file.samples[i], quantized(frames[i], bits)) << "sample " << i;
}
