// The process cycle: clear the outputs, then per chunk of at most 8192
// frames run the seven strips into the five buses and the buses into the
// outputs. kr_ioproc wraps it as the device's I/O procedure.
#include "engine/kr_chain.h"
#include "engine/kr_rings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using kr::relaxed;

namespace kr {

ChunkConstants chunkConstants(double sampleRate, uint32_t n) {
    const float fs = static_cast<float>(sampleRate);
    const float inv = 1.0f / fs;
    ChunkConstants c;
    c.meterDecay = std::exp(static_cast<float>(n) / (fs * -0.25f));
    c.gateAttack = std::exp(inv * -999.99994f);
    c.gateRelease = std::exp(inv * -16.666668f);
    c.gateHold = static_cast<int32_t>(fs * 0.08f);
    c.compAttack = std::exp(inv * -200.0f);
    c.compRelease = std::exp(inv * -6.6666665f);
    c.rate = static_cast<double>(fs);
    const double invRate = 1.0 / c.rate;
    c.lowAngle = invRate * 753.98223686155029;
    c.midAngle = invRate * 6283.1853071795858;
    c.highAngle = std::min(0.45 * c.rate, 8000.0) * 6.2831853071795862 * invRate;
    return c;
}

float* channelData(const AudioBufferList* list, int32_t k, uint32_t end, uint32_t* stride) {
    if (!list || k < 0) return nullptr;
    auto rest = static_cast<uint32_t>(k);
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buf = list->mBuffers[b];
        if (rest >= buf.mNumberChannels) {
            rest -= buf.mNumberChannels;
            continue;
        }
        if (!buf.mData || bufferFrames(buf) < end) return nullptr;
        *stride = buf.mNumberChannels;
        return static_cast<float*>(buf.mData) + rest;
    }
    return nullptr;
}

} // namespace kr

namespace {

// One side of a hardware strip's input: the channel's samples or silence.
bool readChannel(const AudioBufferList* in, int32_t channel, uint32_t start, uint32_t n,
                 float* dst) {
    uint32_t m = 0;
    const float* src = kr::channelData(in, channel, start + n, &m);
    if (!src) {
        std::memset(dst, 0, n * sizeof(float));
        return false;
    }
    src += size_t(start) * m;
    if (m == 1) {
        std::memcpy(dst, src, n * sizeof(float));
    } else {
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[size_t(i) * m];
    }
    return true;
}

void stripInput(kr_engine* e, uint32_t index, const AudioBufferList* in, uint32_t start,
                uint32_t n) {
    float* left = e->work_left;
    float* right = e->work_right;
    if (index == KR_PLAYER_STRIP) {
        uint32_t k = 0;
        if (e->player_playing.load(relaxed)) {
            k = kr::playerRead(e, n);
            for (uint32_t i = 0; i < k; ++i) {
                left[i] = e->transfer[2 * i];
                right[i] = e->transfer[2 * i + 1];
            }
        }
        std::memset(left + k, 0, (n - k) * sizeof(float));
        std::memset(right + k, 0, (n - k) * sizeof(float));
        return;
    }
    const kr::Strip& s = e->strips[index];
    readChannel(in, s.channel_left.load(relaxed), start, n, left);
    const int32_t rightChannel = s.channel_right.load(relaxed);
    if (rightChannel < 0)
        std::memcpy(right, left, n * sizeof(float));
    else
        readChannel(in, rightChannel, start, n, right);
}

void processChunk(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t start,
                  uint32_t n) {
    const kr::ChunkConstants c = kr::chunkConstants(e->sample_rate.load(relaxed), n);
    kr::playerFlushCheck(e);
    bool anySolo = false;
    for (const auto& s : e->strips) anySolo = anySolo || s.solo.load(relaxed) != 0;
    for (auto& b : e->buses) {
        std::memset(b.left, 0, n * sizeof(float));
        std::memset(b.right, 0, n * sizeof(float));
    }
    for (uint32_t i = 0; i < KR_STRIPS; ++i) {
        stripInput(e, i, in, start, n);
        kr::processStrip(e, e->strips[i], c, n, anySolo);
    }
    for (uint32_t b = 0; b < KR_BUSES; ++b) kr::processBus(e, b, c, out, start, n);
}

uint32_t framesOf(const AudioBufferList* list) {
    if (!list) return 0;
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& buf = list->mBuffers[b];
        if (buf.mNumberChannels > 0 && buf.mData) return kr::bufferFrames(buf);
    }
    return 0;
}

uint64_t hostTicks() {
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

extern "C" {

void kr_process(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t frames) {
    if (out) {
        for (uint32_t b = 0; b < out->mNumberBuffers; ++b) {
            AudioBuffer& buf = out->mBuffers[b];
            if (buf.mData) std::memset(buf.mData, 0, buf.mDataByteSize);
        }
    }
    for (uint32_t start = 0; start < frames; start += KR_CHUNK)
        processChunk(e, in, out, start, std::min<uint32_t>(KR_CHUNK, frames - start));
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
    const double load =
        static_cast<double>(t1 - t0) * e->seconds_per_tick * e->sample_rate.load(relaxed) / frames;
    const float previous = e->cpu_load.load(relaxed);
    e->cpu_load.store(previous + (static_cast<float>(load) - previous) * 0.05f, relaxed);
    return 0;
}

} // extern "C"
