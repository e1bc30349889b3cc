// Korbelin's MIDI node on PipeWire: one pw_filter "Korbelin MIDI" with a
// MIDI input port (controllers and anything linked by hand in a patchbay)
// and a MIDI output port (feedback for motorised faders and LED rings).
// It lives beside the engine's node, so an engine rebuild never unlinks a
// controller, and it is scheduled only while something is linked to it.
//
// Real-time protocol: the callback parses each input control into events
// pushed on the port's received queue, and writes what the outgoing queue
// holds as one sequence. Both queues are single-producer single-consumer;
// nothing in the callback allocates, locks or logs. When events arrived it
// signals an event source on the main loop (an eventfd write, as PipeWire's
// own streams do from this thread), once until the main thread has woken.
#pragma once

#include "audio/hal/midi_port.h"

#include <spa/utils/hook.h>

#include <atomic>
#include <functional>

struct pw_filter;
struct pw_loop;
struct spa_io_position;
struct spa_source;

namespace hal {

class PwConnection;

class PwMidiNode {
public:
    static constexpr const char* kNodeName = "korbelin_midi";
    static constexpr const char* kInPort = "midi_in";
    static constexpr const char* kOutPort = "midi_out";

    // [main] Creates and connects the filter; `port` must outlive it.
    // `arrived` is called on the main thread soon after events were queued.
    PwMidiNode(PwConnection& connection, MidiPort& port, std::function<void()> arrived);
    ~PwMidiNode(); // [main]
    PwMidiNode(const PwMidiNode&) = delete;
    PwMidiNode& operator=(const PwMidiNode&) = delete;

    // [main] The node's global id; 0xffffffff until the server has it.
    uint32_t nodeId() const;
    bool failed() const { return m_failed; }

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onWake(void* data, uint64_t count); // [main]
    void process(spa_io_position* position);        // [rt]
    void readInput();                               // [rt]
    void writeOutput();                             // [rt]

    MidiPort& m_port;
    std::function<void()> m_arrived;
    pw_loop* m_mainLoop = nullptr;
    spa_source* m_wake = nullptr;
    std::atomic<bool> m_wakePending{false}; // [rt] sets, [main] clears
    pw_filter* m_filter = nullptr;
    spa_hook m_hook{};
    void* m_in = nullptr;
    void* m_out = nullptr;
    midi::Parser m_parser; // data-loop thread only
    bool m_failed = false;
};

} // namespace hal
