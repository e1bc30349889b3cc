// MIDI bytes to the events the mixer maps: control changes and notes, with
// running status, System Exclusive skipped, real-time bytes let through
// anywhere and a note-on of velocity 0 read as the note-off it is.
//
// Real-time protocol: plain data; feed() neither allocates nor blocks, so
// the audio thread parses what arrives on the MIDI port.
#pragma once

#include <cstddef>
#include <cstdint>

namespace midi {

struct Event {
    enum class Kind : uint8_t { controlChange, noteOn, noteOff };
    Kind kind = Kind::controlChange;
    uint8_t channel = 0; // 0-15
    uint8_t number = 0;  // controller or note
    uint8_t value = 0;   // controller value or velocity
    bool operator==(const Event&) const = default;
};

class Parser {
public:
    // [rt] Parses `n` bytes, calling emit(const Event&) for each whole event.
    // A message may be split across calls.
    template <typename Emit> void feed(const uint8_t* bytes, size_t n, Emit&& emit) {
        for (size_t i = 0; i < n; ++i) {
            Event e;
            if (take(bytes[i], e)) emit(e);
        }
    }
    // [rt] Forgets a message in progress and the running status.
    void reset() { *this = Parser(); }

private:
    bool take(uint8_t byte, Event& out);

    uint8_t m_status = 0; // the running status; 0 none
    uint8_t m_first = 0;
    bool m_haveFirst = false;
    bool m_sysex = false;
};

} // namespace midi
