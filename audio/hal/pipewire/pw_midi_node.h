// Korbelin's MIDI node on PipeWire, for while no engine runs: one pw_filter
// "Korbelin MIDI" with a MIDI input port (controllers and anything linked by
// hand in a patchbay) and a MIDI output port (feedback for motorised faders
// and LED rings). It is scheduled only while something is linked to it.
// While an engine runs the same two ports ride on the engine's node instead
// (PwMidiIo), so the data thread wakes once per cycle.
#pragma once

#include "audio/hal/midi_port.h"
#include "audio/hal/pipewire/pw_midi_io.h"

#include <spa/utils/hook.h>

#include <functional>

struct pw_filter;
struct spa_io_position;

namespace hal {

class PwConnection;

class PwMidiNode {
public:
    static constexpr const char* kNodeName = "korbelin_midi";
    static constexpr const char* kInPort = PwMidiIo::kInPort;
    static constexpr const char* kOutPort = PwMidiIo::kOutPort;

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

    PwMidiIo m_io;
    pw_filter* m_filter = nullptr;
    spa_hook m_hook{};
    void* m_in = nullptr;
    void* m_out = nullptr;
    bool m_failed = false;
};

} // namespace hal
