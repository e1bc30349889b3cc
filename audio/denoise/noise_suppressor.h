// Noise suppression for one input strip: WebRTC's audio processing (its
// high-pass filter and noise suppressor) on the strip's two channels.
//
// The library works on 10 ms blocks; the graph's cycle may be any length.
// Samples pass through a FIFO primed with one block, so a strip with
// suppression on is exactly one block late, whatever the cycle. Off, the
// strip passes untouched and without delay.
//
// Real-time protocol: prepare() on the main thread while no audio thread
// calls process(); everything the library and the FIFOs need is made there.
// process() then neither allocates nor waits on another thread. The
// strength is handed over as a relaxed atomic and applied by process()
// itself, on the audio thread, so the library is only ever used from one
// thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace denoise {

enum class Strength : uint8_t { off, mild, strong };

class NoiseSuppressor {
public:
    NoiseSuppressor();
    ~NoiseSuppressor();
    NoiseSuppressor(const NoiseSuppressor&) = delete;
    NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

    // [main] Makes everything ready for `rate`; false when the library cannot
    // process that rate (the strip then stays unprocessed).
    bool prepare(double rate);
    bool prepared() const { return m_apm != nullptr; } // [main]

    // [any] The strength process() applies from its next call.
    void setStrength(Strength s) { m_wanted.store(s, std::memory_order_relaxed); }
    Strength strength() const { return m_wanted.load(std::memory_order_relaxed); }

    // [rt] Filters `frames` samples of both channels in place.
    void process(float* left, float* right, uint32_t frames);

    // [any] Frames of delay while suppression is on: one 10 ms block.
    uint32_t latencyFrames() const { return m_block; }

private:
    void restart();                 // [rt] an empty pipeline, one block of silence ahead
    void runBlock();                // [rt]
    bool applyStrength(Strength s); // [rt]

    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    uint32_t m_block = 0; // frames in 10 ms
    int m_rate = 0;
    std::atomic<Strength> m_wanted{Strength::off};
    Strength m_running = Strength::off;
    // Per channel: what waits for a block, and what the block gave back.
    std::vector<float> m_in[2], m_out[2];
    uint32_t m_inFill = 0;  // frames in m_in
    uint32_t m_outRead = 0; // next frame of m_out to hand out
};

} // namespace denoise
