// Where the running Korbelin answers on the session bus, and the error names
// its replies use. Shared by the service and korbelinctl.
#pragma once

namespace Remote {

inline constexpr const char* kService = "hu.korbelin.Korbelin";
inline constexpr const char* kPath = "/hu/korbelin/Mixer";
inline constexpr const char* kInterface = "hu.korbelin.Mixer1";

// A strip, bus, parameter, value, device or scene the call named is unknown
// or out of range; nothing changed.
inline constexpr const char* kInvalidArgument = "hu.korbelin.Mixer1.Error.InvalidArgument";
// The request was valid but the mixer could not carry it out (engine not
// running, file cannot be opened, …); the text says why.
inline constexpr const char* kFailed = "hu.korbelin.Mixer1.Error.Failed";

} // namespace Remote
