// The program's window onto the audio system: devices and processes with the
// few properties the mixer needs, asked afresh on every call. Every read
// failure is absorbed (the element is left out or a fallback used); nothing
// here throws. All functions are [main].
#pragma once

#include "audio/ca/audio_error.h"
#include "audio/ca/types.h"

#include <optional>
#include <vector>

namespace CA {

// An object-list property: kAudioHardwarePropertyDevices and
// kAudioHardwarePropertyProcessObjectList of the system object,
// kAudioAggregateDevicePropertyActiveSubDeviceList of an aggregate. Empty
// when the read fails or the property is not a list.
std::vector<AudioObjectID> objectList(AudioObjectID object, AudioObjectPropertySelector selector);

// Every device with a readable UID, in the system's order.
std::vector<AudioDeviceInfo> allDevices();

// The device with this UID; nothing when there is none.
std::optional<AudioObjectID> deviceID(const QString& forUID);

// A string property (kAudioDevicePropertyDeviceUID, kAudioObjectPropertyName,
// kAudioProcessPropertyBundleID); nothing on failure.
std::optional<QString> string(AudioObjectID object, AudioObjectPropertySelector selector);

// Channels over all streams of the device in one direction; 0 when unreadable.
int channelCount(AudioObjectID device, bool input);

// Every process with a positive PID and a bundle identifier, except this
// one, in the system's order.
std::vector<AudioProcessInfo> audioProcesses();

// The process object of an operating-system process; nothing when it has none.
std::optional<AudioObjectID> processObject(int32_t pid);

// The system's default output or input device; nothing when there is none.
std::optional<AudioObjectID> defaultDevice(bool input);

// The UID of the output the process's playback was sent to; empty when it
// follows the default output, nothing when the process is gone.
std::optional<QString> processOutputDevice(AudioObjectID process);
// Sends the process's playback to the output with that UID (empty: back to
// the default output); false when the system refused.
bool setProcessOutputDevice(AudioObjectID process, const QString& uid);

} // namespace CA
