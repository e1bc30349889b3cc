/*
 * Stands in front of another IO callback and hands it input in which the strips' channels have
 * been noise-suppressed. ioproc works out the frame count, filtered runs the suppressors on copies
 * of the device's buffers, and the next callback receives the resulting list. Two layouts hold the
 * channel assignment and its buffers: one is read by the audio cycle while the other can be
 * filled. A change goes through stage, then publishStaged, and is taken up at the start of the
 * next cycle; the published and taken counters show which layout is free.
 */
#include "audio/denoise/denoise_stage.h"

#include <algorithm>
#include <cstring>

namespace denoise {

DenoiseStage::DenoiseStage(Next next, void* nextData) : m_next(next), m_nextData(nextData) {
    // Scratch is sized here and the copies in fill, so filtered itself only writes into memory
    // that already exists.
    for (auto& sides : m_scratch)
        for (auto& side : sides) side.assign(kMaxFrames, 0.0f);
}

void DenoiseStage::fill(Layout& layout, uint32_t inputs,
                        const std::array<Channels, kStrips>& strips) {
    layout.channels = strips;
    layout.inputs = inputs;
    // Room for one buffer per channel, the most a list of non-empty buffers can need, rounded up
    // to whole 8-byte words. With structs of 24 and 16 bytes, two inputs give 63 / 8 = 7 words.
    const size_t words =
        (sizeof(AudioBufferList) + sizeof(AudioBuffer) * std::max<uint32_t>(inputs, 1) + 7) / 8;
    layout.list.assign(words, 0);
    // Room to copy every channel of the largest cycle.
    layout.copies.assign(size_t(std::max<uint32_t>(inputs, 1)) * kMaxFrames, 0.0f);
    layout.copied.assign(std::max<uint32_t>(inputs, 1), 0);
}

void DenoiseStage::prepare(double rate, uint32_t inputs,
                           const std::array<Channels, kStrips>& strips) {
    const uint32_t published = m_published.load(std::memory_order_relaxed);
    // Must only run while no audio cycle does: it rewrites the current layout in place. Marking it
    // as taken lets stage work before the first cycle.
    m_taken.store(published, std::memory_order_relaxed); // nothing runs to take it
    fill(m_layouts[published % 2], inputs, strips);
    retime(rate);
}

void DenoiseStage::retime(double rate) {
    for (NoiseSuppressor& ns : m_suppressors) ns.prepare(rate);
}

bool DenoiseStage::stage(uint32_t inputs, const std::array<Channels, kStrips>& strips) {
    // Refuses while the last published layout is untaken, because the cycle may still be using the
    // other one. With both counters at 4, slot 0 is in use and slot 1 is filled; after publishing
    // 5, slot 0 stays untouchable until taken is 5 too.
    if (!staged()) return false;
    fill(m_layouts[(m_published.load(std::memory_order_relaxed) + 1) % 2], inputs, strips);
    return true;
}

void DenoiseStage::publishStaged() {
    // Call only after stage returned true, otherwise the cycle switches to an outdated layout. The
    // release order makes the filled layout visible to the acquiring load in filtered.
    m_published.fetch_add(1, std::memory_order_release);
}

bool DenoiseStage::staged() const {
    return m_taken.load(std::memory_order_acquire) == m_published.load(std::memory_order_acquire);
}

void DenoiseStage::setStrength(int strip, Strength s) {
    if (strip >= 0 && strip < kStrips) m_suppressors[size_t(strip)].setStrength(s);
}

Strength DenoiseStage::strength(int strip) const {
    return strip >= 0 && strip < kStrips ? m_suppressors[size_t(strip)].strength() : Strength::off;
}

bool DenoiseStage::available(int strip) const {
    return strip >= 0 && strip < kStrips && m_suppressors[size_t(strip)].prepared();
}

uint32_t DenoiseStage::latencyFrames(int strip) const {
    return available(strip) ? m_suppressors[size_t(strip)].latencyFrames() : 0;
}

namespace {

struct Place {
    uint32_t buffer = 0, offset = 0, stride = 0;
    uint32_t first = 0; // the buffer's first channel in the list
    bool found = false;
};

// Where aggregate channel k lies: buffers hold interleaved channels, counted
// on across the list.
Place locate(const AudioBufferList* list, int k) {
    // For buffers of 2 and 4 channels, k = 3 leaves rest 1 after the first buffer: buffer 1,
    // offset 1, stride 4, first 2. A buffer without data is reported as not found.
    Place p;
    if (k < 0) return p;
    auto rest = uint32_t(k);
    uint32_t first = 0;
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
        const uint32_t n = list->mBuffers[b].mNumberChannels;
        if (rest < n) return {b, rest, n, first, list->mBuffers[b].mData != nullptr};
        rest -= n;
        first += n;
    }
    return p;
}

} // namespace

const AudioBufferList* DenoiseStage::filtered(const AudioBufferList* in, uint32_t frames) {
    const uint32_t published = m_published.load(std::memory_order_acquire);
    // Reaching a new cycle proves the previous one has finished with the old layout, so this store
    // frees that slot for stage.
    if (published != m_taken.load(std::memory_order_relaxed))
        m_taken.store(published, std::memory_order_release);
    Layout& layout = m_layouts[published % 2];
    // Input larger than the layout was sized for is passed on unfiltered rather than written past
    // the end of the storage.
    if (!in || frames == 0 || frames > kMaxFrames || in->mNumberBuffers > layout.inputs) return in;
    uint32_t channels = 0;
    for (uint32_t b = 0; b < in->mNumberBuffers; ++b) channels += in->mBuffers[b].mNumberChannels;
    if (channels > layout.inputs) return in; // more than prepared for: left alone
    auto* list = reinterpret_cast<AudioBufferList*>(layout.list.data());
    bool listed = false;
    for (size_t s = 0; s < kStrips; ++s) {
        NoiseSuppressor& ns = m_suppressors[s];
        if (!ns.prepared()) continue;
        if (ns.strength() == Strength::off) {
            ns.process(nullptr, nullptr, 0); // notices the change
            continue;
        }
        const Place left = locate(in, layout.channels[s].left);
        Place right = locate(in, layout.channels[s].right);
        if (!left.found) continue;
        // A mono strip feeds its one channel to both sides; on writing back, both go to the same
        // place and the second side's result stands.
        if (!right.found) right = left;
        // The list is built only once a strip really filters; otherwise the device's own list is
        // returned. Buffers no strip touches keep pointing at device memory.
        if (!listed) {
            list->mNumberBuffers = in->mNumberBuffers;
            std::memcpy(list->mBuffers, in->mBuffers, sizeof(AudioBuffer) * in->mNumberBuffers);
            std::fill(layout.copied.begin(), layout.copied.end(), uint8_t(0));
            listed = true;
        }
        const Place sides[2] = {left, right};
        float* work[2] = {m_scratch[s][0].data(), m_scratch[s][1].data()};
        for (int side = 0; side < 2; ++side) {
            const Place p = sides[side];
            AudioBuffer& b = list->mBuffers[p.buffer];
            // Copied once per cycle, since strips can share a buffer and a second copy would wipe
            // out the first strip's result. Each channel owns kMaxFrames floats, so a copy
            // starting at first * kMaxFrames cannot run into the next buffer's.
            if (!layout.copied[p.buffer]) {
                // The device's buffer stays as it is: a copy carries the
                // filtered channel, and the engine reads the copy.
                float* copy = layout.copies.data() + size_t(p.first) * kMaxFrames;
                // A buffer shorter than the cycle is copied as far as it goes and the remainder is
                // silenced.
                const uint32_t have =
                    std::min<uint32_t>(b.mDataByteSize / sizeof(float), frames * p.stride);
                std::memcpy(copy, b.mData, have * sizeof(float));
                std::fill(copy + have, copy + frames * p.stride, 0.0f);
                b.mData = copy;
                b.mDataByteSize = frames * p.stride * uint32_t(sizeof(float));
                layout.copied[p.buffer] = 1;
            }
            const auto* x = static_cast<const float*>(b.mData) + p.offset;
            for (uint32_t i = 0; i < frames; ++i) work[side][i] = x[size_t(i) * p.stride];
        }
        ns.process(work[0], work[1], frames);
        for (int side = 0; side < 2; ++side) {
            const Place p = sides[side];
            auto* x = static_cast<float*>(list->mBuffers[p.buffer].mData) + p.offset;
            for (uint32_t i = 0; i < frames; ++i) x[size_t(i) * p.stride] = work[side][i];
        }
    }
    return listed ? list : in;
}

OSStatus DenoiseStage::ioproc(AudioObjectID device, const AudioTimeStamp* now,
                              const AudioBufferList* in, const AudioTimeStamp* inTime,
                              AudioBufferList* out, const AudioTimeStamp* outTime, void* client) {
    auto* self = static_cast<DenoiseStage*>(client);
    if (!self) return 0;
    uint32_t frames = 0;
    // The output sets the cycle length when it has buffers, else the input does: 4096 bytes in 2
    // channels are 4096 / (4 * 2) = 512 frames. If neither can tell, frames stays 0 and filtered
    // returns the input unchanged.
    const AudioBufferList* sized = out && out->mNumberBuffers ? out : in;
    if (sized && sized->mNumberBuffers && sized->mBuffers[0].mNumberChannels)
        frames = sized->mBuffers[0].mDataByteSize /
                 (uint32_t(sizeof(float)) * sized->mBuffers[0].mNumberChannels);
    return self->m_next(device, now, self->filtered(in, frames), inTime, out, outTime,
                        self->m_nextData);
}

} // namespace denoise
