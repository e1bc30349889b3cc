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
// Real-time protocol: the callback reads one port table (ports and their
// buffer lists), made before the filter connects. A reshape adds a second
// table's new ports and swaps the tables, each in a blocking invoke on the
// data loop, so the callback never sees a table change within a cycle; the
// ports no longer used stay, unlinked, for later layouts. Inputs outside the
// table are still taken each cycle (see process). The procedure table is
// owned by the data-loop thread and replaced the same way, so once setProcs
// returns the old procedures are not running and will not run again. Rate,
// quantum and cycle count go the other way as relaxed atomics.
#pragma once

#include "audio/hal/core_audio_types.h"
#include "audio/hal/pipewire/pw_midi_io.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <spa/utils/hook.h>
#include <utility>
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

    // [main] The callback serves the MIDI ports (PwMidiIo's names, made the
    // first time) each cycle from then on; false when it cannot.
    bool serveMidi(MidiPort& port, std::function<void()> arrived);
    // [main] The callback leaves them alone from its next cycle on.
    void stopMidi();
    bool hasMidi() const { return m_midi != nullptr; } // it has the ports
    bool servesMidi() const { return m_servesMidi; }

    // [main] Aggregate channels; the centre port is not one of them.
    uint32_t inputs() const { return uint32_t(m_table->in.size()); }
    uint32_t outputs() const { return uint32_t(m_table->out.size()); }
    // [main] The input ports the running layout has, a tap's centre port included.
    uint32_t inputPorts() const { return inputs() + (m_table->fold ? 1 : 0); }
    // [main] The aggregate channels' port names, in channel order.
    const std::vector<QByteArray>& portNames(bool output) const {
        return output ? m_table->outNames : m_table->inNames;
    }
    static constexpr const char* kCentrePortName = "tap_centre";

    // Reshaping. Each channel of the next layout keeps the port of a current
    // channel (its index) or, at -1, gets a new port. With foldCentre the
    // last two inputs are a tap's sides, and the centre port is made if the
    // node has none yet; a layout without a tap leaves it unread.
    // [main] Adds the new ports; false without a filter.
    bool stagePorts(const std::vector<int>& keepIn, const std::vector<int>& keepOut,
                    bool foldCentre);
    // [main] The staged layout's port names, in channel order.
    const std::vector<QByteArray>& stagedNames(bool output) const {
        return output ? m_staged->outNames : m_staged->inNames;
    }
    // [main] The callback reads the staged ports from its next cycle on;
    // atSwitch runs on the data loop between those two cycles, and false
    // from it keeps the running ports (then false here too).
    bool switchPorts(const std::function<bool()>& atSwitch);
    // [any] Switches whose first cycle has run, and the graph position of
    // the last one's first cycle.
    struct Switched {
        uint64_t count = 0;
        uint64_t position = 0;
    };
    Switched switched() const;
    // [main] Sets aside, unlinked, the ports only the replaced layout had
    // (after a switch) or only the staged one had (without one); later
    // layouts take them before new ones are added.
    void dropUnused();

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onState(void* data, int oldState, int state, const char* error);
    struct Table {
        std::vector<void*> in, out;
        std::vector<QByteArray> inNames, outNames;
        bool fold = false; // the last two inputs are a tap's sides
        // Buffer lists in 8-byte-aligned storage: a count and that many buffers.
        std::vector<uint64_t> inList, outList;
    };
    void process(spa_io_position* position);               // [rt]
    void foldCentre(AudioBufferList* in, uint32_t frames); // [rt]
    void updateProps();
    void onDataLoop(const std::function<void()>& f);
    void addPorts(Table& t, const std::vector<int>& keep, bool output);
    // Fills `into` (its capacity suffices) with the inputs t does not read.
    void listIdle(const Table& t, std::vector<void*>& into) const;

    PwConnection& m_connection;
    const AudioObjectID m_device;
    pw_filter* m_filter = nullptr;
    spa_hook m_hook{};
    std::unique_ptr<Table> m_table;       // what the callback reads
    std::unique_ptr<Table> m_staged;      // the next layout, or the replaced one
    bool m_switched = false;              // m_staged is the replaced layout
    Table* m_rtTable = nullptr;           // data-loop thread only
    uint32_t m_nextIn = 0, m_nextOut = 0; // port names are never reused
    std::vector<std::pair<void*, QByteArray>> m_spareIn, m_spareOut;
    std::vector<void*> m_allIn;   // every aggregate input port, in or out of a table
    std::vector<void*> m_rtIdle;  // data-loop thread only: inputs the table does not read
    std::vector<float> m_silence; // stands in for a missing input buffer
    std::vector<float> m_discard; // takes the output of a missing output buffer
    void* m_centrePort = nullptr;
    std::vector<float> m_folded[2]; // the tap's sides with the centre added
    Procs m_rtProcs{};              // data-loop thread only
    std::unique_ptr<PwMidiIo> m_midi;
    PwMidiIo* m_rtMidi = nullptr; // data-loop thread only, as are the two ports
    bool m_servesMidi = false;
    void* m_midiIn = nullptr;
    void* m_midiOut = nullptr;
    bool m_failed = false;
    double m_askedRate = 0;
    uint32_t m_askedFrames = 0;
    std::atomic<uint32_t> m_rate{0};
    std::atomic<uint32_t> m_quantum{0};
    std::atomic<uint64_t> m_cycles{0};
    bool m_rtSwitching = false; // data-loop thread only: this cycle is a switch's first
    std::atomic<uint64_t> m_switchPosition{0};
    std::atomic<uint64_t> m_switches{0};
};

} // namespace hal
