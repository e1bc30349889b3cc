// Turns a routing plan into a running engine: one private aggregate device of
// every planned device plus, when asked, a process tap; the engine's channel
// maps written from where each device's channels landed; the engine's I/O
// procedure registered and started on the aggregate. Owns the engine.
//
// Channel maps and the rate are written only while no I/O procedure is
// registered, so the I/O thread never sees a half-written map.
#pragma once

#include "audio/ca/audio_error.h"
#include "audio/hal/core_audio_types.h"
#include "audio/routing_plan.h"

#include <optional>

class EngineController {
public:
    // [main] Creates the engine; stops the program when it cannot be allocated.
    EngineController();
    // [main] Stops, then destroys the engine.
    ~EngineController();
    EngineController(const EngineController&) = delete;
    EngineController& operator=(const EngineController&) = delete;

    // [main] Rebuilds everything from scratch for the plan and, with startIO,
    // starts the engine on it. Waits for the audio system (up to about 4.5 s)
    // with the event loop running. Throws CA::AudioError; a failed start
    // leaves the controller stopped and every engine channel at −1.
    EngineReport start(const RoutingPlan& plan, bool startIO);
    // [main] Tears down procedure, aggregate and tap; never fails.
    void stop();

    kr_engine* engine() const { return m_engine; }                         // [any]
    AudioObjectID aggregate() const { return m_aggregate; }                // [main]
    std::optional<AudioDeviceIOProcID> procID() const { return m_procID; } // [main]
    AudioObjectID tap() const { return m_tap; }                            // [main]
    bool isRunning() const { return m_isRunning; }                         // [main]

private:
    struct Found {
        QString uid;
        AudioObjectID id;
    };
    QString createTap(const RoutingPlan::LoopTap& loop, uint32_t& channels, QStringList& missing);
    void createAggregate(const std::vector<Found>& found, const QString& clockUID,
                         const QString& tapUUID);
    void startIO();

    kr_engine* m_engine = nullptr;
    AudioObjectID m_aggregate = 0;
    std::optional<AudioDeviceIOProcID> m_procID;
    AudioObjectID m_tap = 0;
    bool m_isRunning = false;
};
