#include "audio/midi/midi_parser.h"

namespace midi {

bool Parser::take(uint8_t byte, Event& out) {
    if (byte >= 0xF8) return false; // real time: clock, start, stop… between any two bytes
    if (byte & 0x80) {
        m_haveFirst = false;
        if (byte == 0xF0) {
            m_sysex = true;
            m_status = 0;
        } else if (byte == 0xF7) {
            m_sysex = false;
        } else if (byte >= 0xF0) {
            m_sysex = false;
            m_status = 0; // system common ends running status; its data is not ours
        } else {
            m_sysex = false;
            m_status = byte;
        }
        return false;
    }
    if (m_sysex || m_status == 0) return false;
    const uint8_t type = m_status & 0xF0;
    if (type == 0xC0 || type == 0xD0) return false; // one data byte, nothing we map
    if (!m_haveFirst) {
        m_first = byte;
        m_haveFirst = true;
        return false;
    }
    m_haveFirst = false; // running status: the next data byte starts a new message
    out.channel = m_status & 0x0F;
    out.number = m_first;
    out.value = byte;
    switch (type) {
    case 0xB0:
        out.kind = Event::Kind::controlChange;
        return true;
    case 0x90:
        out.kind = byte == 0 ? Event::Kind::noteOff : Event::Kind::noteOn;
        return true;
    case 0x80:
        out.kind = Event::Kind::noteOff;
        return true;
    default:
        return false; // aftertouch, pitch bend
    }
}

} // namespace midi
