// The null system's I/O thread: buffer layout, pacing, clean stops, and the
// whole chain from a device input through the engine to a device output.
#include "audio/engine_controller.h"
#include "audio/run_loop.h"
#include "audio_fixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>

namespace {

using hal::NullSystem;

// What the I/O procedure saw; written on the I/O thread, read after it stopped.
struct Seen {
    std::atomic<int> calls{0};
    std::vector<uint32_t> inputChannels, outputChannels, inputBytes, outputBytes;
    std::vector<float> boxInput; // the 4-channel stream of the first call
    std::vector<float> tapInput;
    double firstSampleTime = -1;
    bool contiguous = true;
    double lastSampleTime = -1;
};

OSStatus recordingProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* in,
                       const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp*,
                       void* client) {
    auto* seen = static_cast<Seen*>(client);
    if (seen->calls.load() == 0) {
        for (uint32_t b = 0; b < in->mNumberBuffers; ++b) {
            seen->inputChannels.push_back(in->mBuffers[b].mNumberChannels);
            seen->inputBytes.push_back(in->mBuffers[b].mDataByteSize);
        }
        for (uint32_t b = 0; b < out->mNumberBuffers; ++b) {
            seen->outputChannels.push_back(out->mBuffers[b].mNumberChannels);
            seen->outputBytes.push_back(out->mBuffers[b].mDataByteSize);
        }
        const auto copy = [](const AudioBuffer& b) {
            const float* d = static_cast<const float*>(b.mData);
            return std::vector<float>(d, d + b.mDataByteSize / sizeof(float));
        };
        if (in->mNumberBuffers == 3) {
            seen->boxInput = copy(in->mBuffers[0]);
            seen->tapInput = copy(in->mBuffers[2]);
        }
        seen->firstSampleTime = now->mSampleTime;
    } else if (now->mSampleTime != seen->lastSampleTime + 256) {
        seen->contiguous = false;
    }
    seen->lastSampleTime = now->mSampleTime;
    seen->calls.fetch_add(1);
    return 0;
}

QVariantMap description(const QStringList& subDevices, const QString& tapUUID) {
    QVariantList subs;
    for (const QString& uid : subDevices) subs.append(QVariantMap{{QStringLiteral("uid"), uid}});
    return {{QStringLiteral("uid"), QStringLiteral("test.aggregate")},
            {QStringLiteral("subdevices"), subs},
            {QStringLiteral("master"), subDevices.first()},
            {QStringLiteral("taps"), QVariantList{QVariantMap{{QStringLiteral("uid"), tapUUID}}}}};
}

using NullIO = NullAudioTest;

TEST_F(NullIO, AggregateBuffersFollowSubDevicesWithTapChannelsLast) {
    addDevice(QStringLiteral("box"), 4, 1);
    // Three frames looped: channel c of frame f holds c + 10 f.
    null().setInputSignal(QStringLiteral("box"), {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    hal::TapDescription tap;
    tap.uuid = QStringLiteral("TAP-1");
    ASSERT_TRUE(null().createProcessTap(tap).ok());
    const auto agg = null().createAggregateDevice(description(
        {QStringLiteral("null.output"), QStringLiteral("box"), QStringLiteral("null.input")},
        tap.uuid));
    ASSERT_TRUE(agg.ok());
    ASSERT_EQ(null().setBufferFrameSize(agg.value, 256), 0);
    ASSERT_EQ(null().setNominalSampleRate(agg.value, 32000), 0);

    Seen seen;
    const auto proc = null().createIOProcID(agg.value, recordingProc, &seen);
    ASSERT_TRUE(proc.ok());
    ASSERT_EQ(null().deviceStart(agg.value, proc.value), 0);
    RunLoop::waitUntil(10.0, 0.02, [&] { return seen.calls.load() >= 5; });
    ASSERT_EQ(null().deviceStop(agg.value, proc.value), 0);
    const int callsAtStop = seen.calls.load();
    RunLoop::runFor(0.05);
    EXPECT_EQ(seen.calls.load(), callsAtStop);
    EXPECT_GE(callsAtStop, 5);

    EXPECT_EQ(seen.inputChannels, (std::vector<uint32_t>{4, 2, 2}));
    EXPECT_EQ(seen.outputChannels, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(seen.inputBytes, (std::vector<uint32_t>{4 * 256 * 4, 2 * 256 * 4, 2 * 256 * 4}));
    EXPECT_EQ(seen.outputBytes, (std::vector<uint32_t>{2 * 256 * 4, 256 * 4}));
    EXPECT_EQ(seen.firstSampleTime, 0);
    EXPECT_TRUE(seen.contiguous);
    ASSERT_EQ(seen.boxInput.size(), 4u * 256);
    for (size_t f = 0; f < 256; ++f)
        for (size_t c = 0; c < 4; ++c)
            ASSERT_EQ(seen.boxInput[f * 4 + c], float(c + 10 * (f % 3))) << f << " " << c;
    for (float v : seen.tapInput) ASSERT_EQ(v, 0.0f);

    EXPECT_EQ(null().destroyIOProcID(agg.value, proc.value), 0);
    EXPECT_EQ(null().destroyAggregateDevice(agg.value), 0);
}

// Callbacks follow the buffer period. A stalled process (a debugger, a busy
// machine) only delays them: the check allows for that instead of timing a
// fixed stretch.
TEST_F(NullIO, CallbacksComeOncePerBufferPeriod) {
    constexpr int kCalls = 200;
    struct Times {
        std::atomic<int> calls{0};
        std::array<uint64_t, kCalls> host{};
    } times;
    const auto proc = [](AudioObjectID, const AudioTimeStamp* now, const AudioBufferList*,
                         const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                         void* client) -> OSStatus {
        auto* t = static_cast<Times*>(client);
        const int k = t->calls.load(std::memory_order_relaxed);
        if (k < kCalls) t->host[size_t(k)] = now->mHostTime;
        t->calls.store(k + 1, std::memory_order_release);
        return 0;
    };
    const auto agg = null().createAggregateDevice(description({QStringLiteral("null.output")}, {}));
    ASSERT_TRUE(agg.ok());
    ASSERT_EQ(null().setBufferFrameSize(agg.value, 256), 0);
    const auto id = null().createIOProcID(agg.value, proc, &times);
    ASSERT_EQ(null().deviceStart(agg.value, id.value), 0);
    ASSERT_TRUE(RunLoop::waitUntil(
        60.0, 0.02, [&] { return times.calls.load(std::memory_order_acquire) >= kCalls; }));
    ASSERT_EQ(null().destroyAggregateDevice(agg.value), 0);

    const double period = 256e9 / 48000; // ns
    std::vector<double> intervals;
    for (size_t k = 1; k < kCalls; ++k) {
        const double since = double(times.host[k] - times.host[0]);
        // A stall of up to ten periods is made up for with a burst; a longer
        // one restarts the schedule later, never earlier.
        ASSERT_GE(since, (double(k) - 10) * period) << "call " << k << " came early";
        intervals.push_back(double(times.host[k] - times.host[k - 1]));
    }
    // Stalls make single gaps long and the bursts after them short; most
    // gaps are one period.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    EXPECT_LT(intervals[intervals.size() / 2], 1.5 * period);
}

TEST_F(NullIO, DestroyingARunningAggregateStopsItsThread) {
    const auto agg = null().createAggregateDevice(description({QStringLiteral("null.output")}, {}));
    ASSERT_TRUE(agg.ok());
    Seen seen;
    const auto proc = null().createIOProcID(agg.value, recordingProc, &seen);
    ASSERT_EQ(null().deviceStart(agg.value, proc.value), 0);
    RunLoop::waitUntil(10.0, 0.02, [&] { return seen.calls.load() >= 2; });
    ASSERT_EQ(null().destroyAggregateDevice(agg.value), 0);
    const int callsAtDestroy = seen.calls.load();
    RunLoop::runFor(0.05);
    EXPECT_EQ(seen.calls.load(), callsAtDestroy);
    EXPECT_EQ(null().ioProcCount(), 0);
}

// Strip 0 on the null input's first two channels, A1 on the null output, at
// 48 kHz and 512 frames.
RoutingPlan inputToA1() {
    RoutingPlan plan;
    plan.strips.resize(7);
    plan.buses.resize(5);
    plan.strips[0] = RoutingPlan::Source{QStringLiteral("null.input"), 0, 1};
    plan.buses[0] = RoutingPlan::Sink{QStringLiteral("null.output"), 0};
    plan.sampleRate = 48000;
    plan.bufferFrames = 512;
    return plan;
}

// A strip on the null input, A1 on the null output, parameters through kr_:
// the input signal must come out of A1 sample for sample.
TEST_F(NullIO, InputSignalReachesTheA1OutputThroughTheEngine) {
    constexpr uint32_t kLoop = 4800; // 0.1 s: whole periods of 440 Hz and 1 kHz
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> signal(kLoop * 2);
    for (uint32_t f = 0; f < kLoop; ++f) {
        signal[f * 2] = float(0.25 * std::sin(2 * kPi * 440 * f / 48000.0));
        signal[f * 2 + 1] = float(0.5 * std::sin(2 * kPi * 1000 * f / 48000.0));
    }
    null().setInputSignal(QStringLiteral("null.input"), signal);
    null().captureOutput(QStringLiteral("null.output"));

    EngineController c;
    kr_strip_set_route(c.engine(), 0, 0, 1);
    kr_strip_set_pan(c.engine(), 0, -0.5f); // left × 1, right × 0.5
    const RoutingPlan plan = inputToA1();

    // Waits for the callbacks, not for a time: a busy machine only makes it
    // take longer.
    const auto t0 = std::chrono::steady_clock::now();
    const EngineReport report = c.start(plan, true);
    ASSERT_TRUE(c.isRunning());
    ASSERT_TRUE(
        RunLoop::waitUntil(60.0, 0.02, [&] { return kr_callback_count(c.engine()) >= 100; }));
    c.stop();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    EXPECT_EQ(report.sampleRate, 48000);
    EXPECT_EQ(report.bufferFrames, 512);
    // Never ahead of the device's clock, however late the thread was woken.
    const double calls = double(kr_callback_count(c.engine()));
    EXPECT_LE(calls, elapsed * 48000 / 512 + 2);
    EXPECT_EQ(kr_last_frame_count(c.engine()), 512u);

    const NullSystem::Captured out = null().capturedOutput(QStringLiteral("null.output"));
    ASSERT_EQ(out.channels, 2u);
    EXPECT_EQ(out.droppedFrames, 0u);
    const size_t frames = out.samples.size() / 2;
    EXPECT_EQ(double(frames), calls * 512);
    ASSERT_GE(frames, 100u * 512);
    // The first cycle fades the strip in; from then on the output is exact.
    for (size_t f = 512; f < frames; ++f) {
        const size_t s = f % kLoop;
        ASSERT_EQ(out.samples[f * 2], signal[s * 2]) << "frame " << f;
        ASSERT_EQ(out.samples[f * 2 + 1], 0.5f * signal[s * 2 + 1]) << "frame " << f;
    }
}

} // namespace

namespace {

// Noise on the null input through strip 0 to A1, with the strip's noise
// suppressor on: the engine hears the filtered channels, turned on while
// running, without a rebuild.
TEST_F(NullIO, AHardwareStripsNoiseSuppressorFiltersWhatTheEngineHears) {
    constexpr uint32_t kLoop = 48000;
    std::mt19937 gen(11);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    std::vector<float> signal(kLoop * 2);
    for (float& x : signal) x = noise(gen);
    null().setInputSignal(QStringLiteral("null.input"), signal);

    EngineController c;
    kr_strip_set_route(c.engine(), 0, 0, 1);
    const RoutingPlan plan = inputToA1();
    null().captureOutput(QStringLiteral("null.output"));
    c.start(plan, true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_TRUE(c.denoise().available(0));

    const auto levelOver = [&](uint64_t cycles) {
        null().capturedOutput(QStringLiteral("null.output")); // what came before
        const uint64_t from = kr_callback_count(c.engine());
        EXPECT_TRUE(RunLoop::waitUntil(
            60.0, 0.02, [&] { return kr_callback_count(c.engine()) >= from + cycles; }));
        const NullSystem::Captured out = null().capturedOutput(QStringLiteral("null.output"));
        double sum = 0;
        for (float x : out.samples) sum += double(x) * x;
        return 10 * std::log10(sum / double(std::max<size_t>(out.samples.size(), 1)) + 1e-30);
    };
    const double off = levelOver(100);
    c.denoise().setStrength(0, denoise::Strength::strong);
    levelOver(200); // the suppressor learns the noise
    const double on = levelOver(100);
    c.stop();
    EXPECT_NEAR(off, 20 * std::log10(0.03), 1.0);
    EXPECT_LT(on, off - 15) << off << " " << on;
}

} // namespace
