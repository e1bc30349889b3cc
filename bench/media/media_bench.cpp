// File speed of the tape player and the recorder, as real-time factors
// (seconds of audio per CPU second, counter "rtf"):
// - Decode: reading a 44.1 kHz stereo file as 48 kHz float frames, the work
//   the player's feed does.
// - Drain: the recorder's drain of one second of a recorded bus, ring read
//   plus encoding and writing, per format; "cpu_ms_per_s" is its cost in CPU
//   milliseconds per second of audio.
#include "engine/kr_engine.h"
#include "media/audio_file_reader.h"
#include "media/audio_file_writer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>
#include <vector>

namespace {

constexpr double kSeconds = 10;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

std::vector<float> music(int rate, double seconds) {
    // Two detuned tones and a little noise: something for AAC to work on.
    std::vector<float> out;
    uint32_t noise = 1;
    for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (noise >> 8) / double(1 << 24) - 0.5;
        out.push_back(static_cast<float>(0.3 * std::sin(i * 2 * M_PI * 440 / rate) + 0.05 * n));
        out.push_back(static_cast<float>(0.3 * std::sin(i * 2 * M_PI * 554 / rate) + 0.05 * n));
    }
    return out;
}

QString sourceFile(RecordFormat format) {
    const QString path =
        workDir().filePath("source-" + rawValue(format) + "." + fileExtension(format));
    if (!QFile::exists(path)) {
        const std::vector<float> frames = music(44100, kSeconds);
        AudioFileWriter writer(path, format, 44100);
        writer.write(frames.data(), static_cast<int>(frames.size() / 2));
        writer.close();
    }
    return path;
}

void decode(benchmark::State& state, RecordFormat format) {
    const QString path = sourceFile(format);
    std::vector<float> block(2 * 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        AudioFileReader reader(path, 48000);
        for (int got; (got = reader.read(block.data(), 4096)) > 0;) frames += got;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["rtf"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void drain(benchmark::State& state, RecordFormat format) {
    constexpr int kRate = 48000;
    kr_engine* engine = kr_engine_create();
    kr_strip_set_channels(engine, 0, 0, 1);
    kr_strip_set_route(engine, 0, 1, 1);
    kr_rec_set_source(engine, 1);
    std::vector<float> input = music(kRate, 1);
    AudioBufferList in{1, {{2, 512 * 8, nullptr}}};
    std::vector<float> buffer(2 * KR_CHUNK);
    const QString path = workDir().filePath("drain." + fileExtension(format));
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AudioFileWriter writer(path, format, kRate);
        kr_rec_set_enabled(engine, 1);
        for (int at = 0; at < kRate; at += 512) {
            in.mBuffers[0].mData = input.data() + 2 * at;
            kr_process(engine, &in, nullptr, 512);
        }
        kr_rec_set_enabled(engine, 0);
        state.ResumeTiming();
        for (uint32_t got; (got = kr_rec_read(engine, buffer.data(), KR_CHUNK)) > 0;) {
            writer.write(buffer.data(), static_cast<int>(got));
            frames += got;
        }
        state.PauseTiming();
        writer.close();
        state.ResumeTiming();
    }
    kr_engine_destroy(engine);
    const double audioSeconds = static_cast<double>(frames) / kRate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_s"] = benchmark::Counter(
        audioSeconds / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(decode, wav16_44k_to_48k, RecordFormat::wav16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, m4a_44k_to_48k, RecordFormat::m4a)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drain, wav24, RecordFormat::wav24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drain, wav16, RecordFormat::wav16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drain, aiff24, RecordFormat::aiff24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drain, m4a, RecordFormat::m4a)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
