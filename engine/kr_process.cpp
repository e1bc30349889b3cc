// The process cycle: clear the outputs, then hand each chunk of at most
// 8192 frames to the instance's chunk procedure. kr_ioproc wraps it as the
// device's I/O procedure.
#include "engine/kr_chain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using kr::relaxed;

namespace kr {

// The exp() terms are per-frame factors of the form exp(-1 / (time * rate)), so the gate's attack
// and release take 1 ms and 60 ms, the compressor's 5 ms and 150 ms.
ChunkConstants chunkConstants(double sampleRate, uint32_t n) {
    const float fs = static_cast<float>(sampleRate);
    const float inv = 1.0f / fs;
    ChunkConstants c;
    // Spans the whole chunk, unlike the per-frame factors below: 8192 frames at 48 kHz give
    // exp(-0.683), about 0.505.
    c.meterDecay = std::exp(static_cast<float>(n) / (fs * -0.25f));
    c.gateAttack = std::exp(inv * -999.99994f);
    c.gateRelease = std::exp(inv * -16.666668f);
    c.gateHold = static_cast<int32_t>(fs * 0.08f);
    c.compAttack = std::exp(inv * -200.0f);
    c.compRelease = std::exp(inv * -6.6666665f);
    // The duck times are frame counts, not factors: 480 and 19200 at 48 kHz.
    c.duckAttack = fs * 0.01f;
    c.duckRelease = fs * 0.4f;
    c.duckHold = static_cast<int32_t>(fs * 0.15f);
    c.rate = static_cast<double>(fs);
    const double invRate = 1.0 / c.rate;
    c.lowAngle = invRate * 753.98223686155029;
    c.midAngle = invRate * 6283.1853071795858;
    // The cap keeps the angle below pi at low rates; it takes over from 8000 Hz below about 17.8
    // kHz.
    c.highAngle = std::min(0.45 * c.rate, 8000.0) * 6.2831853071795862 * invRate;
    return c;
}

// Counts k through the buffers as one run of channels: with buffers of 2 and 4 channels, k = 3 is
// channel 1 of the second. The pointer is to frame 0, and stride is written only on success.
float* channelData(const AudioBufferList* list, int32_t k, uint32_t end, uint32_t* stride) {
    if (!list || k < 0) return nullptr;
    auto rest = static_cast<uint32_t>(k);
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buf = list->mBuffers[b];
        if (rest >= buf.mNumberChannels) {
            rest -= buf.mNumberChannels;
            continue;
        }
        // A buffer too short for end gives no channel at all, so callers never read a partial one.
        if (!buf.mData || bufferFrames(buf) < end) return nullptr;
        *stride = buf.mNumberChannels;
        return static_cast<float*>(buf.mData) + rest;
    }
    return nullptr;
}

} // namespace kr

namespace {

uint32_t framesOf(const AudioBufferList* list) {
    if (!list) return 0;
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buf = list->mBuffers[b];
        if (buf.mNumberChannels > 0 && buf.mData) return kr::bufferFrames(buf);
    }
    return 0;
}

// Takes a published channel map before the cycle reads any channel.
void takeChannels(kr_engine* e) {
    // The counter's parity picks the slot to copy.
    const uint32_t published = e->map_published.load(std::memory_order_acquire);
    if (published == e->map_taken.load(relaxed)) return;
    const kr_channel_map& m = e->map_slots[published % 2];
    for (uint32_t s = 0; s < KR_STRIPS; ++s) {
        e->strips[s].channel_left.store(m.strips[s][0], relaxed);
        e->strips[s].channel_right.store(m.strips[s][1], relaxed);
    }
    for (uint32_t b = 0; b < KR_BUSES; ++b) {
        e->buses[b].channel_left.store(m.buses[b][0], relaxed);
        e->buses[b].channel_right.store(m.buses[b][1], relaxed);
    }
    // Stored after the last read of the slot, so whoever acquires this value knows the copy is
    // finished.
    e->map_taken.store(published, std::memory_order_release);
}

uint64_t hostTicks() {
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

extern "C" {

// The map is taken once, so all chunks of a cycle share it. Input must not overlap the output,
// which is cleared before any chunk runs.
void kr_process(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t frames) {
    takeChannels(e);
    if (out) {
        for (uint32_t b = 0; b < out->mNumberBuffers; ++b) {
            AudioBuffer& buf = out->mBuffers[b];
            if (buf.mData) std::memset(buf.mData, 0, buf.mDataByteSize);
        }
    }
    // 20000 frames run as 8192, 8192 and 3616.
    for (uint32_t start = 0; start < frames; start += KR_CHUNK)
        e->chunk(e, in, out, start, std::min<uint32_t>(KR_CHUNK, frames - start));
}

OSStatus kr_ioproc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in,
                   const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp*,
                   void* client) {
    auto* e = static_cast<kr_engine*>(client);
    if (!e) return 0;
    const uint64_t t0 = hostTicks();
    uint32_t frames = framesOf(out);
    if (frames == 0) frames = framesOf(in);
    if (frames == 0) {
        e->callback_count.fetch_add(1, relaxed);
        e->last_frame_count.store(0, relaxed);
        return 0;
    }
    kr_process(e, in, out, frames);
    const uint64_t t1 = hostTicks();
    e->callback_count.fetch_add(1, relaxed);
    e->last_frame_count.store(frames, relaxed);
    // Time spent over the time the frames last: 2 ms for 512 frames at 48 kHz is about 0.19.
    const double load =
        static_cast<double>(t1 - t0) * e->seconds_per_tick * e->sample_rate.load(relaxed) / frames;
    const float previous = e->cpu_load.load(relaxed);
    // Moves 5% of the way per cycle, so one slow cycle barely shows.
    e->cpu_load.store(previous + (static_cast<float>(load) - previous) * 0.05f, relaxed);
    return 0;
}

} // extern "C"
