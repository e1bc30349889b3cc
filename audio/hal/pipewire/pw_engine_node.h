// The aggregate's processing node: one pw_filter "Korbelin Engine" with one
// mono float port per aggregate channel, in the aggregate's channel order.
// Its real-time callback hands the port buffers to the started I/O
// procedures as preallocated buffer lists of mono buffers.
//
// With a tap, the last two input channels are the tap's left and right, and
// one more input port ("tap_centre", not an aggregate channel) takes the
// tapped streams' centre and mono channels, which the callback adds to both
// tap sides at -3 dB: links cannot carry a gain.
//
// Real-time protocol: ports, buffer lists and scratch buffers are made before
// the filter connects and never change after. The procedure table is owned by
// the data-loop thread and replaced only through a blocking invoke on that
// loop, so once setProcs returns the old procedures are not running and will
// not run again. Rate, quantum and cycle count go the other way as relaxed
// atomics.
#pragma once

#include "audio/hal/core_audio_types.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <spa/utils/hook.h>
#include <vector>

struct pw_filter;
struct spa_io_position;

namespace hal {

class PwConnection;

class PwEngineNode {
public:
    struct Proc {
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
    };
    static constexpr size_t kMaxProcs = 4;
    using Procs = std::array<Proc, kMaxProcs>;

    // [main] Creates the filter with its ports; connect() starts it. With
    // foldCentre (needs inputs >= 2) the last two inputs are a tap's sides.
    PwEngineNode(PwConnection& connection, AudioObjectID device, const QByteArray& nodeName,
                 uint32_t inputs, uint32_t outputs, bool foldCentre = false);
    // [main] Stops the callbacks and destroys the filter.
    ~PwEngineNode();
    PwEngineNode(const PwEngineNode&) = delete;
    PwEngineNode& operator=(const PwEngineNode&) = delete;

    // [main] Connects the filter; false when the server refuses it.
    bool connect();
    // [main] The node's global id once the server has it; 0xffffffff before.
    uint32_t nodeId() const;
    // [main] True once the filter went to the error or unconnected state.
    bool failed() const { return m_failed; }

    // [main] Asks the graph for a rate or a quantum.
    void requestRate(double hz);
    void requestFrames(uint32_t frames);
    // [main] The graph's rate and quantum of the last cycle; before the
    // first cycle PipeWire's default rate and 0 frames.
    double rate() const;
    uint32_t frames() const;
    // [any] Completed process cycles.
    uint64_t cycles() const { return m_cycles.load(std::memory_order_relaxed); }

    // [main] Replaces the procedures the real-time callback calls.
    void setProcs(const Procs& procs);

    // [main] Aggregate channels; the centre port is not one of them.
    uint32_t inputs() const { return uint32_t(m_inPorts.size()); }
    uint32_t outputs() const { return uint32_t(m_outPorts.size()); }
    // [main] Every input port the node has, the centre port included.
    uint32_t inputPorts() const { return inputs() + (m_centrePort ? 1 : 0); }
    static constexpr const char* kCentrePortName = "tap_centre";

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onState(void* data, int oldState, int state, const char* error);
    void process(spa_io_position* position);               // [rt]
    void foldCentre(AudioBufferList* in, uint32_t frames); // [rt]
    void updateProps();

    PwConnection& m_connection;
    const AudioObjectID m_device;
    pw_filter* m_filter = nullptr;
    spa_hook m_hook{};
    std::vector<void*> m_inPorts;
    std::vector<void*> m_outPorts;
    // Buffer lists in 8-byte-aligned storage: a count and that many buffers.
    std::vector<uint64_t> m_inList;
    std::vector<uint64_t> m_outList;
    std::vector<float> m_silence; // stands in for a missing input buffer
    std::vector<float> m_discard; // takes the output of a missing output buffer
    void* m_centrePort = nullptr;
    std::vector<float> m_folded[2]; // the tap's sides with the centre added
    Procs m_rtProcs{};              // data-loop thread only
    bool m_failed = false;
    double m_askedRate = 0;
    uint32_t m_askedFrames = 0;
    std::atomic<uint32_t> m_rate{0};
    std::atomic<uint32_t> m_quantum{0};
    std::atomic<uint64_t> m_cycles{0};
};

} // namespace hal
