/*
 * Allocates a device's buffers once, then calls its I/O procedures with them from a thread that
 * lives as long as the object. Each cycle fills the inputs, clears the outputs, calls the
 * procedures in order and copies captured outputs into their rings. A ring hands frames to its
 * reader through two counters and takes no lock. The mutex guards the stop flag and is released
 * during a cycle, so no procedure runs under it.
 */
#include "audio/hal/null/null_io_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace hal {

namespace {

using Clock = std::chrono::steady_clock;

// A cycle later than this many periods is a stall (a debugger, an overloaded
// machine): pacing starts afresh instead of firing a burst to catch up.
constexpr uint64_t kStallPeriods = 10;

AudioBufferList* asList(std::vector<uint64_t>& storage) {
    return reinterpret_cast<AudioBufferList*>(storage.data());
}

uint64_t hostNanos(Clock::time_point t) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

} // namespace

CaptureRing::CaptureRing(uint32_t channels, uint32_t capacityFrames)
    : m_channels(channels), m_capacity(capacityFrames),
      m_data(size_t(channels) * capacityFrames, 0.0f) {}

// Both counters only grow and are reduced modulo the capacity when indexing, so written - read is
// the number of queued frames. With capacity 1000, written 1200 and read 500, 300 frames fit: of
// 512 offered, the first 300 are stored and 212 are counted as dropped.
void CaptureRing::write(const float* interleaved, uint32_t frames) {
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    const uint64_t read = m_read.load(std::memory_order_acquire);
    const uint64_t space = m_capacity - (written - read);
    const uint64_t n = std::min<uint64_t>(frames, space);
    for (uint64_t f = 0; f < n; ++f) {
        const uint64_t slot = (written + f) % m_capacity;
        std::memcpy(&m_data[slot * m_channels], interleaved + f * m_channels,
                    m_channels * sizeof(float));
    }
    if (n < frames) m_dropped.fetch_add(frames - n, std::memory_order_relaxed);
    // Stored after the copies: the release pairs with the acquire in take(), so the reader never
    // sees a count covering frames not yet written.
    m_written.store(written + n, std::memory_order_release);
}

std::vector<float> CaptureRing::take() {
    const uint64_t written = m_written.load(std::memory_order_acquire);
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    std::vector<float> out;
    out.reserve(size_t(written - read) * m_channels);
    for (uint64_t f = read; f < written; ++f) {
        const float* frame = &m_data[(f % m_capacity) * m_channels];
        out.insert(out.end(), frame, frame + m_channels);
    }
    // This hands the slots back to write(), so it must follow the copying, or frames still being
    // read could be overwritten.
    m_read.store(written, std::memory_order_release);
    return out;
}

std::vector<uint64_t> NullIOThread::makeList(std::vector<NullStream>& streams,
                                             std::vector<std::vector<float>>& storage,
                                             uint32_t frames) {
    const size_t bytes =
        std::max(sizeof(AudioBufferList),
                 offsetof(AudioBufferList, mBuffers) + streams.size() * sizeof(AudioBuffer));
    std::vector<uint64_t> list((bytes + 7) / 8, 0);
    AudioBufferList* l = asList(list);
    l->mNumberBuffers = uint32_t(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        storage.emplace_back(size_t(streams[i].channels) * frames, 0.0f);
        l->mBuffers[i].mNumberChannels = streams[i].channels;
        // The pointer survives growth of `storage`, because moving an inner vector keeps its heap
        // block. The inner vectors must not be resized afterwards.
        l->mBuffers[i].mData = storage.back().data();
    }
    return list;
}

NullIOThread::NullIOThread(AudioObjectID device, NullIOLayout layout, std::vector<NullIOProc> procs)
    : m_device(device), m_layout(std::move(layout)), m_procs(std::move(procs)) {
    m_inputList = makeList(m_layout.inputs, m_inputData, m_layout.bufferFrames);
    m_outputList = makeList(m_layout.outputs, m_outputData, m_layout.bufferFrames);
    // Started last, since run() uses the lists and buffers at once.
    m_thread = std::thread([this] { run(); });
}

NullIOThread::~NullIOThread() {
    {
        // Taken so that the flag cannot change between the wait's test of m_stop and its going to
        // sleep, which would lose the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void NullIOThread::run() {
    // Deadlines are absolute (start + k periods), so waking late never
    // shifts the ones after it and the callback rate does not drift.
    const double periodNs =
        double(m_layout.bufferFrames) * 1e9 / (m_layout.sampleRate * m_layout.speed);
    const auto deadline = [&](Clock::time_point base, uint64_t k) {
        return base + std::chrono::nanoseconds(int64_t(std::llround(double(k) * periodNs)));
    };
    Clock::time_point base = Clock::now();
    uint64_t k = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        cycle(k);
        ++k;
        lock.lock();
        const Clock::time_point now = Clock::now();
        // Moves base so that deadline k falls on now: the next cycle runs at once and later ones
        // keep their spacing. k is left alone, so sample time continues without a gap.
        if (now > deadline(base, k + kStallPeriods)) base = now - (deadline(base, k) - base);
        m_wake.wait_until(lock, deadline(base, k), [this] { return m_stop; });
    }
}

void NullIOThread::cycle(uint64_t index) {
    const uint32_t frames = m_layout.bufferFrames;
    const uint64_t sampleTime = index * frames;
    AudioBufferList* in = asList(m_inputList);
    AudioBufferList* out = asList(m_outputList);

    for (size_t i = 0; i < m_layout.inputs.size(); ++i) {
        const NullStream& s = m_layout.inputs[i];
        float* dst = m_inputData[i].data();
        in->mBuffers[i].mDataByteSize = uint32_t(m_inputData[i].size() * sizeof(float));
        const size_t loopFrames = s.channels ? s.signal.size() / s.channels : 0;
        if (loopFrames == 0) {
            std::fill(m_inputData[i].begin(), m_inputData[i].end(), 0.0f);
            continue;
        }
        // Derived from the sample time, so the loop joins up across cycles. With a 300-frame loop
        // and 512-frame buffers, cycle 1 starts at 512 % 300 = 212 and copies 88, 300 and 124
        // frames.
        size_t pos = size_t(sampleTime % loopFrames);
        for (uint32_t f = 0; f < frames;) {
            const size_t n = std::min<size_t>(frames - f, loopFrames - pos);
            std::memcpy(dst + size_t(f) * s.channels, &s.signal[pos * s.channels],
                        n * s.channels * sizeof(float));
            f += uint32_t(n);
            pos = (pos + n) % loopFrames;
        }
    }
    for (size_t i = 0; i < m_outputData.size(); ++i) {
        // The procedures share these buffers, so they are cleared once before the first call; if
        // none writes, the cycle is silent instead of repeating the last one.
        std::fill(m_outputData[i].begin(), m_outputData[i].end(), 0.0f);
        out->mBuffers[i].mDataByteSize = uint32_t(m_outputData[i].size() * sizeof(float));
    }

    AudioTimeStamp now{};
    now.mSampleTime = double(sampleTime);
    now.mHostTime = hostNanos(Clock::now());
    now.mRateScalar = 1.0;
    now.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    for (const NullIOProc& p : m_procs) p.proc(m_device, &now, in, &now, out, &now, p.clientData);

    for (size_t i = 0; i < m_layout.outputs.size(); ++i)
        if (const auto& ring = m_layout.outputs[i].capture)
            ring->write(m_outputData[i].data(), frames);
}

} // namespace hal
