// Korbelin's MIDI input and output in the audio system: the backend's
// real-time thread parses what arrives into `received` and sends what
// `toSend` holds; the main thread drains the one and fills the other.
// Controllers are linked by name and linked again when they come back.
// All members are [main] unless marked otherwise.
#pragma once

#include "audio/midi/event_queue.h"
#include "audio/midi/midi_parser.h"

#include <QStringList>
#include <array>
#include <functional>

namespace hal {

class MidiPort {
public:
    using Message = std::array<uint8_t, 3>;
    using Received = midi::EventQueue<midi::Event, 1024>;
    using Outgoing = midi::EventQueue<Message, 1024>;

    virtual ~MidiPort() = default;

    Received& received() { return m_received; } // [rt] pushes, [main] drains
    Outgoing& toSend() { return m_toSend; }     // [main] pushes, [rt] drains

    // The MIDI sources to link to, by node name or description; those not
    // present now are linked once they appear.
    virtual void linkControllers(const QStringList& names) = 0;
    // The MIDI sources the system offers now, by the name a person sees.
    virtual QStringList controllers() const = 0;
    // Called after a controller was linked, so it can be sent every value.
    void setOnLinked(std::function<void()> linked) { m_onLinked = std::move(linked); }
    // Called soon after events arrived in `received`, so they can be taken in
    // without waiting for a timer; once for any number of events.
    void setOnReceived(std::function<void()> received) { m_onReceived = std::move(received); }

protected:
    void linked() {
        if (m_onLinked) m_onLinked();
    }
    void arrived() {
        if (m_onReceived) m_onReceived();
    }

private:
    Received m_received;
    Outgoing m_toSend;
    std::function<void()> m_onLinked;
    std::function<void()> m_onReceived;
};

} // namespace hal
