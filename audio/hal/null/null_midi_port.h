// The null audio system's MIDI port: controllers are names a test adds,
// and what a controller sends is handed in as bytes, parsed as the audio
// thread parses them, and the port wakes the main thread later, as the
// real one does. All members are [main].
#pragma once

#include "audio/hal/midi_port.h"

#include <QObject>
#include <vector>

namespace hal {

class NullMidiPort final : public MidiPort {
public:
    void linkControllers(const QStringList& names) override;
    QStringList controllers() const override { return m_present; }

    // Testing: a controller comes (linked at once if wanted) or goes.
    void addController(const QString& name);
    void removeController(const QString& name);
    // Testing: bytes from a linked controller; those from one not linked are
    // lost, as on a real graph.
    void inject(const QString& controller, const std::vector<uint8_t>& bytes);
    // Testing: every message sent since the last call, in order.
    std::vector<uint8_t> takeSent();
    const QStringList& linkedNow() const { return m_linked; }
    void reset();

private:
    QStringList m_present, m_wanted, m_linked;
    midi::Parser m_parser;
    QObject m_wakeContext; // drops a wake still queued when the port goes
    bool m_wakePending = false;
};

} // namespace hal
