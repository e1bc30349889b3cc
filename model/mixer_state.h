// The mixer's saved settings: plain records, their JSON document and where
// the document is kept. Optional members are left out of the document when
// they have no value; on reading, a missing key and null both mean none.
#pragma once

#include "media/record_format.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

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
    QList<bool> routes;                // bus 0 … 4; any other length reads as no routes
    std::optional<QString> loopSource; // loopback strip only, LoopSource text form
    std::optional<bool> muteOriginal;  // loopback strip only
    bool operator==(const StripState&) const = default;
};

struct BusState {
    std::optional<QString> deviceUID;
    int channelLeft = 0;
    float gainDb = 0;
    bool mute = false, mono = false;
    bool operator==(const BusState&) const = default;
};

struct MixerState {
    std::vector<StripState> strips; // element i is strip i
    std::vector<BusState> buses;    // element b is bus b
    double sampleRate = 48000;
    int64_t bufferFrames = 512;
    int recordSource = 0;
    RecordFormat recordFormat = RecordFormat::wav24;
    std::optional<QString> recordFolder;
    bool operator==(const MixerState&) const = default;
};

// The preferences key of the document.
inline constexpr const char* kMixerStateKey = "Korbelin.MixerState.v1";

// [any] The UTF-8 JSON document; nothing when a number is not finite.
std::optional<QByteArray> encodeMixerState(const MixerState& state);
// [any] Nothing for malformed JSON, a missing required key, a value of the
// wrong JSON type or an unknown record format.
std::optional<MixerState> decodeMixerState(const QByteArray& document);

// [main] The stored document's bytes from the user's preferences
// (organisation and application "Korbelin"); nothing when there is none.
std::optional<QByteArray> loadStoredMixerState();
// [main] Replaces the stored document.
void storeMixerState(const QByteArray& document);
