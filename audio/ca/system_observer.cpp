/*
 * Ties a property listener to an object's lifetime; a failed registration leaves the token at 0,
 * and the destructor then has nothing to remove.
 */
#include "audio/ca/system_observer.h"

namespace CA {

SystemObserver::SystemObserver(AudioObjectPropertySelector selector, Block b)
    : addr{selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
      block(std::move(b)), m_system(hal::system()) {
    const auto r = m_system.addPropertyListener(kAudioObjectSystemObject, addr, block);
    if (r.ok()) m_token = r.value;
}

SystemObserver::~SystemObserver() {
    if (m_token != 0) m_system.removePropertyListener(m_token);
}

} // namespace CA
