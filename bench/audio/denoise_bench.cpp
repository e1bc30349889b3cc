// Noise suppression on the hardware strips.
//
// AudioThread: the audio thread's work per cycle, the denoise stage ahead of
// the engine as Korbelin runs them, at 48 kHz in cycles of 128 and 512
// frames, with suppression off and strong on the three hardware strips. The
// "rtf" counter is the figure to read: seconds of audio per CPU second.
//
// SpeechInNoise: a passage said by espeak-ng with white noise 10 dB below the
// voice, through one suppressor per strength. Counters: how far the noise
// alone went down, and how far the speech moved, in dB.
#include "audio/denoise/denoise_stage.h"
#include "bench/engine/scenes.h"
#include "tests/audio/speech_fixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kInputs = 6; // three stereo hardware strips

// Six channels, each in a buffer of its own, and the ten output channels.
struct Io {
    explicit Io(uint32_t frames) : input(kInputs * size_t(frames)), output(10 * size_t(frames)) {
        in.assign((sizeof(AudioBufferList) + sizeof(AudioBuffer) * kInputs + 7) / 8, 0);
        auto* list = reinterpret_cast<AudioBufferList*>(in.data());
        list->mNumberBuffers = kInputs;
        for (uint32_t c = 0; c < kInputs; ++c)
            list->mBuffers[c] = {1, frames * 4, input.data() + size_t(c) * frames};
        out.mNumberBuffers = 1;
        out.mBuffers[0] = {10, uint32_t(output.size() * 4), output.data()};
    }
    const AudioBufferList* inputs() const {
        return reinterpret_cast<const AudioBufferList*>(in.data());
    }
    std::vector<float> input, output;
    std::vector<uint64_t> in;
    AudioBufferList out{};
};

void AudioThread(benchmark::State& state) {
    const auto frames = uint32_t(state.range(0));
    const bool on = state.range(1) != 0;
    kr_engine* engine = kr_engine_create();
    scene::apply(engine, scene::streamer());
    denoise::DenoiseStage stage(kr_ioproc, engine);
    std::array<denoise::DenoiseStage::Channels, denoise::DenoiseStage::kStrips> strips{};
    for (int s = 0; s < denoise::DenoiseStage::kStrips; ++s) {
        strips[size_t(s)] = {2 * s, 2 * s + 1};
        kr_strip_set_channels(engine, uint32_t(s), 2 * s, 2 * s + 1);
    }
    stage.prepare(48000, kInputs, strips);
    for (int s = 0; s < denoise::DenoiseStage::kStrips; ++s)
        stage.setStrength(s, on ? denoise::Strength::strong : denoise::Strength::off);

    Io io(frames);
    uint32_t noise = 1;
    for (float& v : io.input) {
        noise = noise * 1664525u + 1013904223u;
        v = (float(noise >> 8) / 16777216.0f - 0.5f) * 0.1f;
    }
    uint64_t cycles = 0;
    for (auto _ : state) {
        denoise::DenoiseStage::ioproc(0, nullptr, io.inputs(), nullptr, &io.out, nullptr, &stage);
        benchmark::DoNotOptimize(io.output.data());
        benchmark::ClobberMemory();
        ++cycles;
    }
    state.counters["rtf"] =
        benchmark::Counter(double(cycles * frames) / 48000.0, benchmark::Counter::kIsRate);
    kr_engine_destroy(engine);
}

std::vector<float> through(const std::vector<float>& x, denoise::Strength strength) {
    denoise::NoiseSuppressor ns;
    ns.prepare(speech::kRate);
    ns.setStrength(strength);
    std::vector<float> left = x, right = x;
    for (size_t at = 0; at < x.size(); at += 512) {
        const auto n = uint32_t(std::min<size_t>(512, x.size() - at));
        ns.process(left.data() + at, right.data() + at, n);
    }
    return left;
}

void SpeechInNoise(benchmark::State& state) {
    speech::Recipe recipe;
    recipe.phrases = {
        QStringLiteral("Jó estét kívánok, üdvözlök mindenkit a mai adásban."),
        QStringLiteral("A mikrofon mellett egy ventilátor zúg, a szoba visszhangos."),
        QStringLiteral("Most megnézzük, mennyit hagy meg a zajszűrő a hangomból."),
        QStringLiteral("Egy, kettő, három, négy, öt, hat, hét, nyolc, kilenc, tíz."),
        QStringLiteral("Köszönöm a figyelmet, a viszontlátásra."),
    };
    QString error;
    const std::optional<speech::Fixture> f = speech::make(recipe, &error);
    if (!f) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    const double pausesOff = speech::levelDb(f->mixed, f->pauses);
    const double speechOff = speech::levelDb(f->mixed, f->speech);
    double down[2] = {}, moved[2] = {};
    for (auto _ : state) {
        int k = 0;
        for (denoise::Strength s : {denoise::Strength::mild, denoise::Strength::strong}) {
            const std::vector<float> out = through(f->mixed, s);
            down[k] = pausesOff - speech::levelDb(out, f->pauses, speech::kBlock);
            moved[k] = speech::levelDb(out, f->speech, speech::kBlock) - speechOff;
            ++k;
        }
    }
    state.counters["seconds"] = double(f->mixed.size()) / speech::kRate;
    state.counters["snr_db"] = f->snrDb;
    state.counters["mild_noise_down_db"] = down[0];
    state.counters["mild_speech_moved_db"] = moved[0];
    state.counters["strong_noise_down_db"] = down[1];
    state.counters["strong_speech_moved_db"] = moved[1];
}

} // namespace

BENCHMARK(AudioThread)
    ->ArgNames({"frames", "strong"})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({512, 0})
    ->Args({512, 1});
BENCHMARK(SpeechInNoise)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
