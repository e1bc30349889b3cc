// The null backend's stand-in for audio hardware: a thread that calls a
// device's I/O procedures once per buffer period, paced by the steady clock,
// with buffers laid out as the device's streams. Input streams carry a looped
// test signal or silence; output streams can be captured into a ring.
#pragma once

#include "audio/hal/core_audio_types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hal {

// Interleaved frames of one output stream, written by the I/O thread and read
// by one other thread. Frames that do not fit are dropped and counted.
class CaptureRing {
public:
    CaptureRing(uint32_t channels, uint32_t capacityFrames);

    // [rt]
    void write(const float* interleaved, uint32_t frames);
    // [main] Takes every queued frame, interleaved.
    std::vector<float> take();
    uint32_t channels() const { return m_channels; }
    // [any]
    uint64_t droppedFrames() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    const uint32_t m_channels;
    const uint64_t m_capacity; // frames
    std::vector<float> m_data;
    std::atomic<uint64_t> m_written{0}; // frames, published by the I/O thread
    std::atomic<uint64_t> m_read{0};    // frames, published by the reader
    std::atomic<uint64_t> m_dropped{0};
};

struct NullStream {
    uint32_t channels = 0;
    std::vector<float> signal;            // input only: interleaved, looped; empty = silence
    std::shared_ptr<CaptureRing> capture; // output only: optional
};

struct NullIOLayout {
    std::vector<NullStream> inputs;
    std::vector<NullStream> outputs;
    double sampleRate = 48000;
    uint32_t bufferFrames = 512;
    double speed = 1; // cycles run this many times faster than the rate says
};

struct NullIOProc {
    AudioDeviceIOProc proc = nullptr;
    void* clientData = nullptr;
};

class NullIOThread {
public:
    // [main] Allocates every buffer, then starts calling the procedures.
    NullIOThread(AudioObjectID device, NullIOLayout layout, std::vector<NullIOProc> procs);
    // [main] Returns once the thread has finished its cycle and ended.
    ~NullIOThread();
    NullIOThread(const NullIOThread&) = delete;
    NullIOThread& operator=(const NullIOThread&) = delete;

private:
    void run();
    void cycle(uint64_t index);
    static std::vector<uint64_t> makeList(std::vector<NullStream>& streams,
                                          std::vector<std::vector<float>>& storage,
                                          uint32_t frames);

    const AudioObjectID m_device;
    NullIOLayout m_layout;
    const std::vector<NullIOProc> m_procs;
    std::vector<std::vector<float>> m_inputData;
    std::vector<std::vector<float>> m_outputData;
    // Buffer lists in 8-byte-aligned storage: a count and that many buffers.
    std::vector<uint64_t> m_inputList;
    std::vector<uint64_t> m_outputList;

    // The pacing wait doubles as the stop signal: the thread sleeps until its
    // next absolute deadline or until the destructor wakes it.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace hal
