// The audio-thread stage ahead of the engine: the hardware input strips'
// noise suppressors run on copies of their input channels, and the engine
// then reads those copies in place of the device's buffers (which belong to
// the audio system and are never written).
//
// Real-time protocol: prepare() writes the channel pairs and readies the
// suppressors only while no I/O procedure calls ioproc, as the engine's own
// channel maps are written. A running stage changes channels through a
// second layout: stage() fills it, publishStaged() hands it over, and the
// I/O thread takes it at its next cycle. Strengths go over as relaxed
// atomics and may change at any time.
#pragma once

#include "audio/denoise/noise_suppressor.h"
#include "audio/hal/core_audio_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

struct kr_engine;

namespace denoise {

class DenoiseStage {
public:
    static constexpr int kStrips = 3; // the hardware inputs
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

    // [main] While no procedure runs: the suppressors ready for another
    // rate, the running layout kept.
    void retime(double rate);
    // [main] While running at the same rate: fills the layout that replaces
    // the running one; false while the last published one is not yet taken.
    bool stage(uint32_t inputs, const std::array<Channels, kStrips>& strips);
    // [any] The staged layout applies from the next cycle on.
    void publishStaged();
    // [any] The last published layout is the running one.
    bool staged() const;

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

    struct Layout {
        std::array<Channels, kStrips> channels{};
        std::vector<uint64_t> list;  // an AudioBufferList of `inputs` buffers
        std::vector<float> copies;   // the filtered buffers' copies
        std::vector<uint8_t> copied; // per buffer: copied this cycle
        uint32_t inputs = 0;
    };
    static void fill(Layout& layout, uint32_t inputs, const std::array<Channels, kStrips>& strips);

    Next m_next;
    void* m_nextData;
    std::array<NoiseSuppressor, kStrips> m_suppressors;
    std::array<std::array<std::vector<float>, 2>, kStrips> m_scratch;
    // The running layout is layouts[taken % 2]; a published one is
    // layouts[published % 2] until the I/O thread takes it.
    std::array<Layout, 2> m_layouts;
    std::atomic<uint32_t> m_published{0};
    std::atomic<uint32_t> m_taken{0};
};

} // namespace denoise
