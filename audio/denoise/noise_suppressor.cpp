/*
 * Runs stereo audio through WebRTC's noise suppressor in fixed blocks while the caller hands over
 * any number of frames. prepare() builds and tries out the library object and sizes the buffers;
 * until it has succeeded, process() leaves the audio as it is. process() swaps each incoming
 * sample for one from the last finished block and calls runBlock() when the input block is full.
 * m_inFill and m_outRead start at zero together and advance together, so a full input block also
 * means a used-up output block.
 */
#include "audio/denoise/noise_suppressor.h"

#include <algorithm>
#include <cmath>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace denoise {

namespace {

constexpr int kChannels = 2;
constexpr int kBlocksPerSecond = 100; // the library's 10 ms

// Everything but strong maps to the moderate level, off included, so process() asks for a level
// only when the strength is not off.
webrtc::NoiseSuppression::Level levelOf(Strength s) {
    return s == Strength::strong ? webrtc::NoiseSuppression::kVeryHigh
                                 : webrtc::NoiseSuppression::kModerate;
}

} // namespace

NoiseSuppressor::NoiseSuppressor() = default;
NoiseSuppressor::~NoiseSuppressor() = default;

bool NoiseSuppressor::prepare(double rate) {
    // Dropping the old object first means that a failed prepare() leaves no library object and a
    // latency of zero.
    m_apm.reset();
    m_block = 0;
    const int hz = int(std::lround(rate));
    // The rate must be whole and divide into whole blocks: 44100 gives 441 frames, while 11025
    // leaves 25 over and is refused.
    if (hz <= 0 || std::fabs(rate - hz) > 1e-6 || hz % kBlocksPerSecond != 0) return false;
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return false;
    const webrtc::StreamConfig stream(hz, kChannels);
    const webrtc::ProcessingConfig config = {{stream, stream, stream, stream}};
    if (apm->Initialize(config) != webrtc::AudioProcessing::kNoError ||
        apm->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError ||
        apm->noise_suppression()->set_level(levelOf(Strength::mild)) !=
            webrtc::AudioProcessing::kNoError ||
        apm->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError)
        return false;

    const uint32_t block = uint32_t(hz / kBlocksPerSecond);
    for (int c = 0; c < kChannels; ++c) {
        m_in[c].assign(block, 0.0f);
        m_out[c].assign(block, 0.0f);
    }
    // One block here, on this thread: a rate the library cannot take fails
    // now, and whatever it makes on first use is made now.
    const float* src[kChannels] = {m_in[0].data(), m_in[1].data()};
    float* dst[kChannels] = {m_out[0].data(), m_out[1].data()};
    if (apm->ProcessStream(src, stream, stream, dst) != webrtc::AudioProcessing::kNoError)
        return false;
    m_apm = std::move(apm);
    m_rate = hz;
    m_block = block;
    // The chosen strength in m_wanted survives; starting from off makes the next process() notice
    // it and set its level on the new object.
    m_running = Strength::off;
    restart();
    return true;
}

void NoiseSuppressor::restart() {
    for (int c = 0; c < kChannels; ++c) {
        std::fill(m_in[c].begin(), m_in[c].end(), 0.0f);
        std::fill(m_out[c].begin(), m_out[c].end(), 0.0f);
    }
    m_inFill = 0;
    m_outRead = 0;
}

bool NoiseSuppressor::applyStrength(Strength s) {
    return m_apm->noise_suppression()->set_level(levelOf(s)) == webrtc::AudioProcessing::kNoError;
}

void NoiseSuppressor::runBlock() {
    const webrtc::StreamConfig stream(m_rate, kChannels);
    const float* src[kChannels] = {m_in[0].data(), m_in[1].data()};
    float* dst[kChannels] = {m_out[0].data(), m_out[1].data()};
    // A block the library refuses comes out unfiltered, with the same delay as the others.
    if (m_apm->ProcessStream(src, stream, stream, dst) != webrtc::AudioProcessing::kNoError)
        for (int c = 0; c < kChannels; ++c)
            std::copy(m_in[c].begin(), m_in[c].end(), m_out[c].begin());
    m_inFill = 0;
    m_outRead = 0;
}

void NoiseSuppressor::process(float* left, float* right, uint32_t frames) {
    if (!m_apm) return;
    const Strength wanted = m_wanted.load(std::memory_order_relaxed);
    if (wanted != m_running) {
        // Turned on: from an empty pipeline, so no stale block comes out.
        if (m_running == Strength::off) restart();
        if (wanted != Strength::off) applyStrength(wanted);
        m_running = wanted;
    }
    if (m_running == Strength::off) return;
    float* io[kChannels] = {left, right};
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            // Input and output share one buffer, so the sample is read before its place is
            // overwritten.
            const float x = io[c][i];
            io[c][i] = m_out[c][m_outRead];
            m_in[c][m_inFill] = x;
        }
        ++m_outRead;
        // From an empty start with 480-frame blocks, a 512-frame call runs one block after frame
        // 480 and takes its last 32 frames from the result.
        if (++m_inFill == m_block) runBlock();
    }
}

} // namespace denoise
