// What the engine should be connected to, device by device: the source of each
// strip, the destination of each bus, the wanted rate and buffer size and the
// optional loopback tap; and what the engine controller achieved. Plain values
// compared field by field (a NaN rate never equals anything).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

struct RoutingPlan {
    struct Source {
        QString uid;
        int left = 0;             // 0-based input channel of the device
        std::optional<int> right; // none: a one-channel source fed to both sides
        bool operator==(const Source&) const = default;
    };
    struct Sink {
        QString uid;
        int left = 0; // 0-based first output channel; the right side takes the next
        bool operator==(const Sink&) const = default;
    };
    struct LoopTap {
        bool global = true;              // true: everything except `processes`; false: only them
        std::vector<uint32_t> processes; // audio process object IDs
        QStringList bundleIDs;
        bool muteOriginal = false;
        bool operator==(const LoopTap&) const = default;
    };

    std::vector<std::optional<Source>> strips; // index = strip, 7 expected
    std::vector<std::optional<Sink>> buses;    // index = bus, 5 expected
    double sampleRate = 48000;
    int64_t bufferFrames = 512; // 0 … 2^32 − 1
    std::optional<LoopTap> loop;
    std::optional<QString> fallbackClockUID;

    // [any] The device that should clock the aggregate: A1's device; else the
    // first non-virtual bus device, then strip device; else the first bus,
    // then strip device; else, with a loop, the fallback clock.
    std::optional<QString> clockUID() const;
    // [any] The clock device first, then bus devices, then strip devices, each once.
    QStringList orderedUIDs() const;

    bool operator==(const RoutingPlan&) const = default;
};

struct EngineReport {
    double sampleRate = 0;
    int64_t bufferFrames = 0;
    QStringList connected; // sub-device display names, in the aggregate's order
    QStringList missing;   // planned UIDs not found, then loopback problems
    int inputChannels = 0;
    int outputChannels = 0;
    bool loopActive = false;
    int loopChannelOffset = -1;
    // Whether the audio thread got real-time scheduling; nothing where the
    // audio system cannot tell.
    std::optional<bool> realtime;
    // The delay noise suppression adds to a hardware strip that has it on;
    // 0 where the rate is one the suppressor cannot process.
    int64_t denoiseLatencyFrames = 0;
    bool operator==(const EngineReport&) const = default;
};
