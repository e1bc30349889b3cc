/*
 * Keeps three name lists, present, wanted and linked, and derives the linked one from the other
 * two whenever names are wanted or a controller is added. Injected bytes pass through the parser
 * into the received queue, and one queued call then reports them.
 */
#include "audio/hal/null/null_midi_port.h"

#include <QMetaObject>
#include <algorithm>

namespace hal {

void NullMidiPort::linkControllers(const QStringList& names) {
    m_wanted = names;
    QStringList now;
    for (const QString& name : m_present)
        if (m_wanted.contains(name)) now << name;
    const bool more = std::any_of(now.begin(), now.end(),
                                  [&](const QString& n) { return !m_linked.contains(n); });
    // Updated before linked() runs, so the callback already sees the new links. It is called only
    // when a name was added, not when the list shrank or stayed the same.
    m_linked = now;
    if (more) linked();
}

void NullMidiPort::addController(const QString& name) {
    if (!m_present.contains(name)) m_present << name;
    linkControllers(m_wanted);
}

void NullMidiPort::removeController(const QString& name) {
    // m_wanted keeps the name, so addController() links the controller again when it returns.
    m_present.removeAll(name);
    m_linked.removeAll(name);
}

void NullMidiPort::inject(const QString& controller, const std::vector<uint8_t>& bytes) {
    if (!m_linked.contains(controller)) return;
    bool any = false;
    m_parser.feed(bytes.data(), bytes.size(), [&](const midi::Event& e) {
        received().push(e);
        any = true;
    });
    if (!any || m_wakePending) return;
    m_wakePending = true;
    QMetaObject::invokeMethod(
        &m_wakeContext,
        [this] {
            // Cleared before arrived(), so events injected from within the callback queue a wake
            // of their own.
            m_wakePending = false;
            arrived();
        },
        Qt::QueuedConnection);
}

std::vector<uint8_t> NullMidiPort::takeSent() {
    std::vector<uint8_t> out;
    toSend().drain([&](const Message& m) { out.insert(out.end(), m.begin(), m.end()); });
    return out;
}

void NullMidiPort::reset() {
    m_present.clear();
    m_wanted.clear();
    m_linked.clear();
    m_parser.reset();
    received().drain([](const midi::Event&) {});
    takeSent();
}

} // namespace hal
