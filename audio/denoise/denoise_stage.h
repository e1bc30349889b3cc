// The audio-thread stage ahead of the engine: the hardware input strips'
// noise suppressors run on copies of their input channels, and the engine
// then reads those copies in place of the device's buffers (which belong to
// the audio system and are never written).
//
// Real-time protocol: prepare() writes the channel pairs and readies the
// suppressors only while no I/O procedure calls ioproc, as the engine's own
// channel maps are written. Strengths go over as relaxed atomics and may
// change at any time.
#pragma once

#include "audio/denoise/noise_suppressor.h"
#include "audio/hal/core_audio_types.h"

#include <array>
#include <cstdint>
#include <vector>

struct kr_engine;

namespace denoise {

class DenoiseStage {
public:
    static constexpr int kStrips = 3;            // the hardware inputs
    static constexpr uint32_t kMaxFrames = hal::kMaxBufferFrames;
    using Next = OSStatus (*)(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*,
                              const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                              void*);
    struct Channels {
        int left = -1, right = -1; // aggregate input channels; -1 none
    };

    // next: the procedure the stage hands each cycle to (the engine's),
    // with nextData as its client data.
    DenoiseStage(Next next, void* nextData);

    // [main] For a new start: the rate, the aggregate's input channel count
    // and each hardware strip's channels. A strip whose rate the library
    // cannot take stays unprocessed (available() says so).
    void prepare(double rate, uint32_t inputs, const std::array<Channels, kStrips>& strips);

    void setStrength(int strip, Strength s); // [any]
    Strength strength(int strip) const;      // [any]
    bool available(int strip) const;         // [main] after prepare
    uint32_t latencyFrames(int strip) const; // [main] while on

    // [rt] The I/O procedure; client data is the stage.
    static OSStatus ioproc(AudioObjectID device, const AudioTimeStamp* now,
                           const AudioBufferList* in, const AudioTimeStamp* inTime,
                           AudioBufferList* out, const AudioTimeStamp* outTime, void* client);

private:
    const AudioBufferList* filtered(const AudioBufferList* in, uint32_t frames); // [rt]

    Next m_next;
    void* m_nextData;
    std::array<NoiseSuppressor, kStrips> m_suppressors;
    std::array<Channels, kStrips> m_channels{};
    std::array<std::array<std::vector<float>, 2>, kStrips> m_scratch;
    std::vector<uint64_t> m_list;  // an AudioBufferList of `m_inputs` buffers
    std::vector<float> m_copies;   // the filtered buffers' copies
    std::vector<uint8_t> m_copied; // per buffer: copied this cycle
    uint32_t m_inputs = 0;
};

} // namespace denoise
