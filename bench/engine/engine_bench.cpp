// Real-time factor of the engine's two paths and of the scalar reference:
// seconds of audio processed per CPU second at 48 kHz in 512-frame cycles.
// The "rtf" counter is the figure to read; a path's rtf over the reference's
// in the same configuration is its speed-up, a loudness_ case's against its
// engine_ case the audio thread's cost of the loudness meters. The x86-64-v3 path is left out
// where the processor lacks it.
#include "bench/engine/scenes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kFrames = 512;

// One second of input, prepared up front; each cycle takes the next 512 frames
// of it, so the timed loop holds nothing but the processing.
template <class Run> void measure(benchmark::State& state, Run&& run) {
    constexpr uint32_t kCycles = 48000 / kFrames;
    scene::Io source(kFrames * kCycles);
    source.fillSignal(0);
    scene::Io io(kFrames);
    uint64_t cycles = 0;
    for (auto _ : state) {
        io.in.mBuffers[0].mData = source.input.data() + 2 * kFrames * (cycles++ % kCycles);
        run(io);
        benchmark::DoNotOptimize(io.output.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] =
        benchmark::Counter(double(cycles * kFrames) / 48000.0, benchmark::Counter::kIsRate);
}

// An engine on path `isa` with the scene applied; null, and the benchmark
// skipped, where this processor or build has no such path.
kr_engine* sceneEngine(benchmark::State& state, int32_t isa, const scene::Settings& settings) {
    kr_engine* e = kr_engine_create_isa(isa);
    if (kr_engine_isa(e) != isa) {
        kr_engine_destroy(e);
        state.SkipWithError("this processor or build has no such path");
        return nullptr;
    }
    scene::apply(e, settings);
    return e;
}

void engine(benchmark::State& state, int32_t isa, scene::Settings settings) {
    kr_engine* e = sceneEngine(state, isa, settings);
    if (!e) return;
    measure(state, [e](scene::Io& io) { kr_process(e, &io.in, &io.out, kFrames); });
    kr_engine_destroy(e);
}

// The same with the loudness ring on: every cycle writes all five buses into
// it. The ring is emptied after each cycle, as the meters' thread keeps it,
// so that every cycle writes in full and none is dropped.
void loudness(benchmark::State& state, int32_t isa, scene::Settings settings) {
    kr_engine* e = sceneEngine(state, isa, settings);
    if (!e) return;
    kr_loud_set_enabled(e, 1);
    measure(state, [e](scene::Io& io) {
        kr_process(e, &io.in, &io.out, kFrames);
        kr_loud_reset(e);
    });
    kr_engine_destroy(e);
}

void reference(benchmark::State& state, scene::Settings settings) {
    auto e = std::make_unique<ref::Engine>();
    scene::apply(*e, settings);
    measure(state, [&e](scene::Io& io) { e->process(&io.in, &io.out, kFrames); });
}

} // namespace

BENCHMARK_CAPTURE(reference, IDLE, scene::idle());
BENCHMARK_CAPTURE(engine, portable_IDLE, KR_ISA_PORTABLE, scene::idle());
BENCHMARK_CAPTURE(engine, v3_IDLE, KR_ISA_X86_64_V3, scene::idle());
BENCHMARK_CAPTURE(reference, FULL, scene::full());
BENCHMARK_CAPTURE(engine, portable_FULL, KR_ISA_PORTABLE, scene::full());
BENCHMARK_CAPTURE(engine, v3_FULL, KR_ISA_X86_64_V3, scene::full());
BENCHMARK_CAPTURE(engine, portable_FULL_LIMITED, KR_ISA_PORTABLE, scene::fullLimited());
BENCHMARK_CAPTURE(engine, v3_FULL_LIMITED, KR_ISA_X86_64_V3, scene::fullLimited());
BENCHMARK_CAPTURE(engine, v3_FULL_QUIET, KR_ISA_X86_64_V3, [] {
    auto s = scene::full();
    s.busGainDb = -12;
    return s;
}());
BENCHMARK_CAPTURE(engine, v3_FULL_QUIET_LIMITED, KR_ISA_X86_64_V3, scene::fullLimitedResting());
BENCHMARK_CAPTURE(reference, FULL_DUCKED, scene::fullDucked());
BENCHMARK_CAPTURE(engine, portable_FULL_DUCKED, KR_ISA_PORTABLE, scene::fullDucked());
BENCHMARK_CAPTURE(engine, v3_FULL_DUCKED, KR_ISA_X86_64_V3, scene::fullDucked());
BENCHMARK_CAPTURE(engine, portable_FULL_DUCKED_LIMITED, KR_ISA_PORTABLE, [] {
    auto s = scene::fullDucked();
    s.limiters = true;
    return s;
}());
BENCHMARK_CAPTURE(engine, v3_FULL_DUCKED_LIMITED, KR_ISA_X86_64_V3, [] {
    auto s = scene::fullDucked();
    s.limiters = true;
    return s;
}());
BENCHMARK_CAPTURE(reference, STREAMER, scene::streamer());
BENCHMARK_CAPTURE(engine, portable_STREAMER, KR_ISA_PORTABLE, scene::streamer());
BENCHMARK_CAPTURE(engine, v3_STREAMER, KR_ISA_X86_64_V3, scene::streamer());
BENCHMARK_CAPTURE(loudness, portable_IDLE, KR_ISA_PORTABLE, scene::idle());
BENCHMARK_CAPTURE(loudness, v3_IDLE, KR_ISA_X86_64_V3, scene::idle());
BENCHMARK_CAPTURE(loudness, portable_FULL, KR_ISA_PORTABLE, scene::full());
BENCHMARK_CAPTURE(loudness, v3_FULL, KR_ISA_X86_64_V3, scene::full());
BENCHMARK_CAPTURE(loudness, v3_STREAMER, KR_ISA_X86_64_V3, scene::streamer());

BENCHMARK_MAIN();
