// The audio layer's vocabulary, in the platform's own names: object IDs,
// property selectors, status codes, time stamps and the I/O procedure. The
// buffer list, time stamp and OSStatus types come from the engine's header so
// that the I/O procedure hands the engine exactly what it expects.
#pragma once

#include "engine/kr_engine.h"

#include <cstdint>

namespace hal {
// The largest cycle any backend runs (PipeWire's clock.max-quantum ceiling);
// what runs on the audio thread is sized for it.
inline constexpr uint32_t kMaxBufferFrames = 8192;
} // namespace hal

// Four-character codes as the platform writes them ('dev#' = 0x64657623),
// built without multi-character literals.
constexpr uint32_t fourCharCode(const char (&c)[5]) {
    // Each character goes through uint8_t first, so one with its top bit set is not sign-extended
    // over its neighbours. The first character lands in the highest byte: "glob" gives 0x676C6F62.
    // The parameter is an array of exactly five chars, so a literal with fewer or more than four
    // characters does not compile.
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

using AudioObjectPropertySelector = uint32_t;
using AudioObjectPropertyScope = uint32_t;
using AudioObjectPropertyElement = uint32_t;

// Names one property of one object. The defaulted comparison covers all three fields, so the same
// selector under the input and the output scope makes two different addresses.
struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// The device I/O procedure; kr_ioproc has this signature.
using AudioDeviceIOProc = OSStatus (*)(AudioObjectID device, const AudioTimeStamp* now,
                                       const AudioBufferList* inputData,
                                       const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                       const AudioTimeStamp* outputTime, void* clientData);
// A registered I/O procedure; 0 = none.
using AudioDeviceIOProcID = uint64_t;

// Also the answer to a UID or process ID lookup that matched nothing: the call succeeds and hands
// back 0, so callers must test the ID as well as the status.
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
// The object that reads about no single device are addressed to, such as the device list, the
// defaults and the two translations.
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

// System object.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode("dev#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList =
    fourCharCode("prs#");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslateUIDToDevice =
    fourCharCode("uidd");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslatePIDToProcessObject =
    fourCharCode("id2p");
// The trailing blank belongs to the code, since fourCharCode takes exactly four characters.
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice =
    fourCharCode("dIn ");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice =
    fourCharCode("dOut");
// Devices.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyTransportType =
    fourCharCode("tran");
// Read once per direction. The answer has one channel count per stream, not a total, so {1, 2}
// means a mono stream followed by a stereo one.
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration =
    fourCharCode("slay");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyNominalSampleRate =
    fourCharCode("nsrt");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize =
    fourCharCode("fsiz");
// May be shorter than the list the aggregate was created with, as members can become active after
// creation has returned.
inline constexpr AudioObjectPropertySelector kAudioAggregateDevicePropertyActiveSubDeviceList =
    fourCharCode("agrp");
// Processes and taps.
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCharCode("ppid");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = fourCharCode("pbid");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput =
    fourCharCode("piro");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = fourCharCode("tfmt");

// Transport types.
inline constexpr uint32_t kAudioDeviceTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr uint32_t kAudioDeviceTransportTypeAggregate = fourCharCode("grup");
inline constexpr uint32_t kAudioDeviceTransportTypeVirtual = fourCharCode("virt");

// Statuses.
inline constexpr OSStatus kAudioHardwareNoError = 0;
// fourCharCode yields an unsigned value, hence the cast. These codes are plain ASCII, so their top
// bit is clear and they come out positive, while kAudio_ParamError is negative: test for failure
// with "not zero", not with "below zero".
inline constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCharCode("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCharCode("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCharCode("!dev"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCharCode("unop"));
inline constexpr OSStatus kAudio_ParamError = -50;

// Time stamp flags.
inline constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
// The flags are separate bits to be combined with OR; a stamp with both times valid carries 3.
inline constexpr uint32_t kAudioTimeStampHostTimeValid = 1u << 1;

// Aggregate device description keys.
inline constexpr const char* kAudioAggregateDeviceNameKey = "name";
inline constexpr const char* kAudioAggregateDeviceUIDKey = "uid";
inline constexpr const char* kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char* kAudioAggregateDeviceIsStackedKey = "stacked";
inline constexpr const char* kAudioAggregateDeviceSubDeviceListKey = "subdevices";
// The string differs from the constant's name and has to stay as it is, because descriptions are
// looked up by the string. Its value is the UID of one of the listed sub-devices, which the null
// system takes the aggregate's sample rate from.
inline constexpr const char* kAudioAggregateDeviceMainSubDeviceKey = "master";
inline constexpr const char* kAudioAggregateDeviceTapListKey = "taps";
inline constexpr const char* kAudioAggregateDeviceTapAutoStartKey = "tapautostart";
// The same text as the aggregate's own UID key and the sub-tap's. The dictionary it sits in
// decides which object is meant, so the three must not be mixed into one map.
inline constexpr const char* kAudioSubDeviceUIDKey = "uid";
inline constexpr const char* kAudioSubDeviceDriftCompensationKey = "drift";
// Matched against the UUID in the tap's description, not against its object ID.
inline constexpr const char* kAudioSubTapUIDKey = "uid";
inline constexpr const char* kAudioSubTapDriftCompensationKey = "drift";
