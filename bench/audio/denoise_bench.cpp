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
#include "tests/audio/suppressed.h"
#include "tests/engine/engine_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kInputs = 6; // three stereo hardware strips

void AudioThread(benchmark::State& state) {
    const auto frames = uint32_t(state.range(0));
    const bool on = state.range(1) != 0;
    const rig::Engine owned = rig::make();
    kr_engine* engine = owned.get();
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

    // Six channels, each in a buffer of its own, and the ten output channels.
    rig::BufferList in(std::vector<rig::BufferList::Shape>(kInputs, {1, frames}));
    rig::BufferList out({{10, frames}});
    uint32_t noise = 1;
    for (uint32_t c = 0; c < kInputs; ++c)
        for (float& v : in.samples(c)) {
            noise = noise * 1664525u + 1013904223u;
            v = (float(noise >> 8) / 16777216.0f - 0.5f) * 0.1f;
        }
    uint64_t cycles = 0;
    for (auto _ : state) {
        denoise::DenoiseStage::ioproc(0, nullptr, in.list(), nullptr, out.list(), nullptr, &stage);
        benchmark::DoNotOptimize(out.samples(0).data());
        benchmark::ClobberMemory();
        ++cycles;
    }
    state.counters["rtf"] =
        benchmark::Counter(double(cycles * frames) / 48000.0, benchmark::Counter::kIsRate);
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
            const speech::Suppressed out = speech::suppressed(f->mixed, s, 512, speech::kRate);
            down[k] = pausesOff - speech::levelDb(out.left, f->pauses, out.latency);
            moved[k] = speech::levelDb(out.left, f->speech, out.latency) - speechOff;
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
