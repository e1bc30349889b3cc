/*
 * Finds a saved device again by trying UID, then bus path, then serial number, from the surest
 * sign to the weakest. The two later steps accept only a single candidate that has channels in the
 * wanted direction.
 */
#include "audio/ca/device_match.h"

namespace CA {

namespace {

// The devices of the direction that fit.
template <class F>
std::vector<const AudioDeviceInfo*> fitting(const std::vector<AudioDeviceInfo>& devices, bool input,
                                            F&& fits) {
    std::vector<const AudioDeviceInfo*> out;
    for (const AudioDeviceInfo& d : devices)
        if ((input ? d.inputChannels : d.outputChannels) > 0 && fits(d)) out.push_back(&d);
    return out;
}

} // namespace

std::optional<AudioDeviceInfo>
matchDevice(const DeviceIdentity& saved, const std::vector<AudioDeviceInfo>& devices, bool input) {
    // Direction is not checked here: an equal UID settles the match even if the device has no
    // channels that way.
    for (const AudioDeviceInfo& d : devices)
        if (d.uid == saved.uid) return d;
    if (!saved.busPath.isEmpty()) {
        // Another device plugged into the same port is not the saved one.
        const auto onPath = fitting(devices, input, [&](const AudioDeviceInfo& d) {
            return d.busPath == saved.busPath &&
                   (saved.serial.isEmpty() || d.serial.isEmpty() || d.serial == saved.serial);
        });
        if (onPath.size() == 1) return *onPath.front();
        // Several candidates on the path end the search, whereas none lets the serial number
        // decide.
        if (onPath.size() > 1) return std::nullopt;
    }
    // An empty serial would otherwise equal that of every device whose serial is unknown.
    if (saved.serial.isEmpty()) return std::nullopt;
    const auto bySerial =
        fitting(devices, input, [&](const AudioDeviceInfo& d) { return d.serial == saved.serial; });
    if (bySerial.size() == 1) return *bySerial.front();
    return std::nullopt;
}

} // namespace CA
