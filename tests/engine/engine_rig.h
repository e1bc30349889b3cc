// Test fixtures for the engine: buffer lists of any shape, an owned
// instance, and signal helpers.
#pragma once

#include "engine/kr_engine.h"
#include "engine/kr_state.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace rig {

// An AudioBufferList of interleaved float buffers, channel counts and frame
// counts given per buffer.
class BufferList {
public:
    struct Shape {
        uint32_t channels, frames;
    };
    explicit BufferList(std::vector<Shape> shapes)
        : m_storage(offsetof(AudioBufferList, mBuffers) + shapes.size() * sizeof(AudioBuffer) +
                    16) {
        m_data.reserve(shapes.size());
        for (const auto& s : shapes) m_data.emplace_back(size_t(s.channels) * s.frames, 0.0f);
        list()->mNumberBuffers = uint32_t(shapes.size());
        for (size_t b = 0; b < shapes.size(); ++b)
            list()->mBuffers[b] = {shapes[b].channels, uint32_t(m_data[b].size() * 4),
                                   m_data[b].data()};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(m_storage.data()); }
    AudioBuffer& buffer(size_t b) { return list()->mBuffers[b]; }
    float& at(size_t b, uint32_t frame, uint32_t channel) {
        return m_data[b][size_t(frame) * buffer(b).mNumberChannels + channel];
    }
    std::vector<float>& samples(size_t b) { return m_data[b]; }
    void fill(size_t b, float v) { std::fill(m_data[b].begin(), m_data[b].end(), v); }

private:
    std::vector<std::byte> m_storage;
    std::vector<std::vector<float>> m_data;
};

struct EngineDeleter {
    void operator()(kr_engine* e) const { kr_engine_destroy(e); }
};
using Engine = std::unique_ptr<kr_engine, EngineDeleter>;
inline Engine make() {
    return Engine(kr_engine_create());
}

inline float db(float linear) {
    return 20.0f * std::log10(linear);
}
inline float fromDb(float dB) {
    return std::pow(10.0f, dB / 20.0f);
}

// Peak of every stride-th sample of v from first on.
inline float peak(const std::vector<float>& v, size_t first = 0, size_t stride = 1) {
    float p = 0;
    for (size_t i = first; i < v.size(); i += stride) p = std::max(p, std::fabs(v[i]));
    return p;
}

inline float rms(const std::vector<float>& v, size_t first = 0, size_t stride = 1) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = first; i < v.size(); i += stride, ++count) sum += double(v[i]) * v[i];
    return count ? float(std::sqrt(sum / double(count))) : 0.0f;
}

// Strip 0 reads mono input buffer channel 0 and feeds bus 0 onto a stereo
// output buffer: the shortest path through the engine.
struct MonoPath {
    explicit MonoPath(uint32_t frames, kr_engine* engine)
        : e(engine), in({{1, frames}}), out({{2, frames}}) {
        kr_strip_set_channels(e, 0, 0, -1);
        kr_strip_set_route(e, 0, 0, 1);
        kr_bus_set_channels(e, 0, 0, 1);
    }
    void run() { kr_process(e, in.list(), out.list(), in.buffer(0).mDataByteSize / 4); }
    float left(uint32_t i) { return out.at(0, i, 0); }
    float right(uint32_t i) { return out.at(0, i, 1); }
    kr_engine* e;
    BufferList in, out;
};

} // namespace rig
