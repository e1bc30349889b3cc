// The mixer's saved settings: plain records, their JSON document and where
// the document is kept. Optional members are left out of the document when
// they have no value; on reading, a missing key and null both mean none.
#pragma once

#include "model/midi_mapping.h"
#include "model/parameters.h"

#include "media/record_format.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// The chosen device's port and serial, to know it again when it returns
// under another UID; absent: unknown (an older document, a virtual device).
struct DeviceHardware {
    std::optional<QString> busPath;
    std::optional<QString> serial;
    bool operator==(const DeviceHardware&) const = default;
};

struct StripState {
    QString name;
    std::optional<QString> deviceUID;
    int channelLeft = 0;
    std::optional<int> channelRight;
    float gainDb = 0;
    float pan = 0;
    float eqLow = 0, eqMid = 0, eqHigh = 0;
    float comp = 0;
    float gate = 0;
    bool mute = false, solo = false, mono = false;
    QList<bool> routes;                // bus 0 … 4; restore takes any other length as none
    std::optional<QString> loopSource; // loopback strip only, LoopSource text form
    std::optional<bool> muteOriginal;  // loopback strip only
    std::optional<QString> denoise;    // hardware strips only: "mild" or "strong"; absent: off
    std::optional<int> duckBy;         // the strip whose key lowers this one; absent: none
    float duckDb = -12, duckThresholdDb = -40;
    DeviceHardware deviceHardware;
    bool operator==(const StripState&) const = default;

    // [any] The field of a level row of the parameter table, and a toggle
    // row's (none where the strip's record has none).
    float& level(Param::Id id);
    float level(Param::Id id) const { return const_cast<StripState*>(this)->level(id); }
    std::optional<bool> toggle(Param::Id id) const;
    void setToggle(Param::Id id, std::optional<bool> value);
};

struct BusState {
    std::optional<QString> deviceUID;
    int channelLeft = 0;
    float gainDb = 0;
    bool mute = false, mono = false;
    DeviceHardware deviceHardware;
    bool limiter = false;
    float ceilingDb = -1;
    bool operator==(const BusState&) const = default;

    // [any] As StripState's, for the bus rows.
    float& level(Param::Id id);
    float level(Param::Id id) const { return const_cast<BusState*>(this)->level(id); }
    std::optional<bool> toggle(Param::Id id) const;
    void setToggle(Param::Id id, std::optional<bool> value);
};

struct MixerState {
    std::vector<StripState> strips; // element i is strip i
    std::vector<BusState> buses;    // element b is bus b
    double sampleRate = 48000;
    int64_t bufferFrames = 512;
    int recordSource = 0;
    RecordFormat recordFormat = RecordFormat::wav24;
    std::optional<QString> recordFolder;
    // Controllers and their mappings; absent: none. Scenes never carry it.
    std::optional<MidiSettings> midi;
    // The loudness meters' switch; absent: as it is. Scenes never carry it.
    std::optional<bool> loudness;
    bool operator==(const MixerState&) const = default;
};

// The preferences key under which earlier versions kept the document; it is
// moved to its own file once.
inline constexpr const char* kMixerStateKey = "Korbelin.MixerState.v1";

// What reading a document gave: the state to use, and the keys
// ("strips[1].gainDb", "sampleRate"; "document" when nothing was readable)
// whose values could not be taken as they were.
struct MixerStateReading {
    MixerState state;
    // Missing or of the wrong JSON type: the fallback's value stands in.
    QStringList unreadable;
    // Outside the mixer's limits or unclean: brought inside them, or the
    // fallback's value where there is no nearest good one.
    QStringList repaired;
    bool clean() const { return unreadable.isEmpty() && repaired.isEmpty(); }
};

// [any] The document as a JSON object; nothing when a number is not finite.
std::optional<QJsonObject> mixerStateObject(const MixerState& state);
// [any] The UTF-8 JSON document; nothing when a number is not finite.
std::optional<QByteArray> encodeMixerState(const MixerState& state);

// [any] Reads every value on its own, so one bad value costs only itself:
// it takes the value at the same place in fallback (strips and buses by
// position). Every value ends inside MixerLimits: gains, pan, equaliser and
// dynamics clamped, rate, buffer, record source and channels from their
// sets, names and loopback sources cleaned, a leading "~" of the recording
// folder expanded and a relative or empty one dropped, a list of routes of
// another length cut or filled to one per bus. A short strip or bus list
// stays short (restore fills it).
MixerStateReading readMixerState(const QByteArray& document, const MixerState& fallback);
MixerStateReading readMixerState(const QJsonObject& document, const MixerState& fallback);
// [any] All or nothing: nothing for malformed JSON, a missing required key, a
// value of the wrong JSON type or an unknown record format; values outside
// the limits come back repaired.
std::optional<MixerState> decodeMixerState(const QByteArray& document);
std::optional<MixerState> decodeMixerState(const QJsonObject& document);

// [main] The stored document's bytes: the file mixerStatePath(), or, the
// first time, what an earlier version kept in the preferences, which is then
// moved to the file. Nothing when there is none; a file that exists but
// cannot be read gives nothing and the reason in error.
std::optional<QByteArray> loadStoredMixerState(QString* error = nullptr);
// [main] Replaces the stored document atomically; false with the reason in
// error when the old one had to stay.
bool storeMixerState(const QByteArray& document, QString* error = nullptr);
