// What the engine is doing as the mixer sees it: running with the report of
// its start, failed with the user's message, or stopped.
#pragma once

#include "audio/routing_plan.h"

#include <QString>

struct EngineStatus {
    enum class Kind { stopped, running, failed };

    Kind kind = Kind::stopped;
    EngineReport report; // running only
    QString message;     // failed only

    static EngineStatus stopped() { return {}; }
    static EngineStatus running(EngineReport report) {
        return {Kind::running, std::move(report), {}};
    }
    static EngineStatus failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool isRunning() const { return kind == Kind::running; }
    bool operator==(const EngineStatus&) const = default;

    // [any] The status line: "Fut · 48000 Hz · 512 minta (10.7 ms)", with a
    // warning when the audio thread was refused real-time scheduling; the
    // message when failed; "Leállítva" when stopped.
    QString text() const;
};

// [any] What is said when the sound card runs at another rate than asked:
// "A hangkártya 44100 Hz-en fut (a kért 48000 Hz helyett)."
QString grantedRateText(double granted, double asked);

// The warning a running engine without real-time scheduling carries.
inline constexpr const char* kNoRealtimeText = "valós idejű ütemezés nélkül";
