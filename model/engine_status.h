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
};
