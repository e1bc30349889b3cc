// Watches one property of the system object (the device list or the process
// list) from construction to destruction. Notifications are neither filtered
// nor coalesced; the block runs on the main thread for each one.
#pragma once

#include "audio/hal/system.h"

namespace CA {

class SystemObserver {
public:
    using Block = hal::PropertyListener;

    // [main] Registers the listener on the process's audio system.
    SystemObserver(AudioObjectPropertySelector selector, Block block);
    // [main] Unregisters the listener registered by the constructor.
    ~SystemObserver();
    SystemObserver(const SystemObserver&) = delete;
    SystemObserver& operator=(const SystemObserver&) = delete;

    const AudioObjectPropertyAddress addr;
    const Block block;

private:
    hal::System& m_system;
    hal::ListenerToken m_token = 0; // 0 when registration failed
};

} // namespace CA
