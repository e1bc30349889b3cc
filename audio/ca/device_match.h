// Which present device is the one a strip or bus saved, when its node came
// back under another name: a USB device's name carries its profile, and a
// device on another port gets another bus path. All functions are [any].
#pragma once

#include "audio/ca/types.h"

#include <optional>
#include <vector>

namespace CA {

// What is kept of a chosen device to know it again; empty fields are unknown.
struct DeviceIdentity {
    QString uid;
    QString busPath;
    QString serial;
};

// The device that is the saved one: the same UID; else the only device of
// that direction on the same bus path (whose serial, when both are known,
// agrees); else the only one with the same serial. Nothing when no device or
// more than one fits a step, so another device is never taken for it.
std::optional<AudioDeviceInfo> matchDevice(const DeviceIdentity& saved,
                                           const std::vector<AudioDeviceInfo>& devices, bool input);

} // namespace CA
