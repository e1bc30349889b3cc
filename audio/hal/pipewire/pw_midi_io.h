// The MIDI half of a node's cycle: what a MIDI input port received, parsed
// into the MIDI port's received queue, and what its outgoing queue holds,
// written to a MIDI output port as one sequence. The engine node carries it
// while it runs; the MIDI node otherwise.
//
// Real-time protocol: both queues are single-producer single-consumer, and
// every node of the connection runs on its one data thread; nothing in
// cycle() allocates, locks or logs. When events arrived it signals an event
// source on the main loop (an eventfd write, as PipeWire's own streams do
// from this thread), once until the main thread has woken.
#pragma once

#include "audio/hal/midi_port.h"

#include <atomic>
#include <functional>

struct pw_filter;
struct pw_loop;
struct spa_source;

namespace hal {

class PwMidiIo {
public:
    static constexpr const char* kInPort = "midi_in";
    static constexpr const char* kOutPort = "midi_out";

    // [main] `port` must outlive it; `arrived` runs on the main loop soon
    // after events were queued.
    PwMidiIo(pw_loop* mainLoop, MidiPort& port, std::function<void()> arrived);
    // [main] Once no cycle() runs any more.
    ~PwMidiIo();
    PwMidiIo(const PwMidiIo&) = delete;
    PwMidiIo& operator=(const PwMidiIo&) = delete;

    bool ok() const { return m_wake != nullptr; }
    // [data loop] The filter's input and output MIDI ports, named as above.
    static void* addPort(pw_filter* filter, bool output);
    // [rt] One cycle of the two ports.
    void cycle(void* in, void* out);

private:
    static void onWake(void* data, uint64_t count); // [main]

    MidiPort& m_port;
    std::function<void()> m_arrived;
    pw_loop* m_mainLoop = nullptr;
    spa_source* m_wake = nullptr;
    std::atomic<bool> m_wakePending{false}; // [rt] sets, [main] clears
    midi::Parser m_parser;                  // data-loop thread only
};

} // namespace hal
