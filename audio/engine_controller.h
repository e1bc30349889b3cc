// Turns a routing plan into a running engine: one private aggregate device of
// every planned device plus, when asked, a process tap; the engine's channel
// maps written from where each device's channels landed; the engine's I/O
// procedure registered and started on the aggregate. Owns the engine.
//
// Channel maps and the rate are written only while no I/O procedure is
// registered, so the I/O thread never sees a half-written map.
//
// Re-entry: start's waits, and the backend's own waits for its server, run
// the event loop, so a timer or device notice can call start or stop while a
// start or stop is under way. The newest call wins. Each start builds its
// aggregate and tap privately and hands them to the controller only after
// writing the maps, just before registering the I/O procedure; a call that
// finds a newer one has run meanwhile destroys what it built itself, leaves
// the controller and the maps to the newer call, and ends as that call ended.
// The backend's deviceStop and destroyIOProcID must not run the event loop:
// until they return, the old procedure may still read the maps. A reshape
// of the running aggregate is the one exception: its maps are published
// whole, and the I/O thread takes them at a cycle's start.
#pragma once

#include "audio/ca/audio_error.h"
#include "audio/channel_map.h"
#include "audio/denoise/denoise_stage.h"
#include "audio/hal/core_audio_types.h"
#include "audio/routing_plan.h"

#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

class EngineController {
public:
    // What a start ends with when a stop was called during it.
    class Superseded : public CA::AudioError {
    public:
        Superseded();
    };

    // [main] Creates the engine; stops the program when it cannot be allocated.
    EngineController();
    // [main] Stops, then destroys the engine.
    ~EngineController();
    EngineController(const EngineController&) = delete;
    EngineController& operator=(const EngineController&) = delete;

    // [main] Rebuilds everything from scratch for the plan and, with startIO,
    // starts the engine on it. Waits for the audio system (up to about 4.5 s)
    // with the event loop running. Throws CA::AudioError; a failed start
    // leaves the controller stopped and every engine channel at −1. A start
    // that a newer start or stop overtook returns that start's report, throws
    // its error, or throws Superseded after a stop.
    // Where the audio system allows it, a running engine whose plan changes
    // only in its buffer size takes the new size without stopping, and the
    // report is the last one with the size the system grants.
    EngineReport start(const RoutingPlan& plan, bool startIO);
    // [main] Tears down procedure, aggregate and tap; never fails.
    void stop();

    kr_engine* engine() const { return m_engine; } // [any]
    // The hardware strips' noise suppressors, which run ahead of the engine.
    denoise::DenoiseStage& denoise() { return *m_denoise; }                // [any]
    AudioObjectID aggregate() const { return m_aggregate; }                // [main]
    std::optional<AudioDeviceIOProcID> procID() const { return m_procID; } // [main]
    AudioObjectID tap() const { return m_tap; }                            // [main]
    bool isRunning() const { return m_isRunning; }                         // [main]

private:
    struct Found {
        QString uid;
        AudioObjectID id;
    };
    // What one start has created and not yet handed to the controller.
    struct Built {
        AudioObjectID aggregate = 0;
        AudioObjectID tap = 0;
    };
    using Outcome = std::variant<std::monostate, EngineReport, CA::AudioError>;

    QString createTap(const RoutingPlan::LoopTap& loop, Built& built, uint32_t& channels,
                      QStringList& missing);
    // The private aggregate's description; no tap for an empty tapUUID.
    static QVariantMap describeAggregate(const std::vector<Found>& found, const QString& clockUID,
                                         const QString& uid, const QString& tapUUID);
    OSStatus createAggregate(const std::vector<Found>& found, const QString& clockUID,
                             const QString& tapUUID, Built& built);
    struct Layout {
        EngineReport report;
        ChannelRanges inputs, outputs; // of the sub-devices, by UID
        int subDeviceInputs = 0, subDeviceOutputs = 0;
        int tapChannels = 0;
    };
    static Layout readLayout(const RoutingPlan& plan, AudioObjectID aggregate);
    static Layout deviceLayout(const RoutingPlan& plan, AudioObjectID aggregate,
                               const std::vector<AudioObjectID>& subDevices);
    static void placeTap(Layout& layout, AudioObjectID aggregate, bool hasTap, int tapChannels);
    // Every channel map a layout gives, ready to be written or published.
    struct Maps {
        kr_channel_map engine{};
        std::array<denoise::DenoiseStage::Channels, denoise::DenoiseStage::kStrips> hardware{};
        uint32_t denoiseInputs = 0;
    };
    static Maps maps(const RoutingPlan& plan, const Layout& layout);
    void writeMaps(const RoutingPlan& plan, Layout& layout);

    // The report of a buffer-size or rate change made on the running
    // engine; none when this plan needs a rebuild.
    std::optional<EngineReport> retuneInPlace(uint64_t call, const RoutingPlan& plan);
    // The same for a change of devices or channels at the same rate and
    // size, with the running tap or none: the running aggregate is reshaped
    // and the maps switch between two cycles.
    std::optional<EngineReport> reshapeInPlace(uint64_t call, const RoutingPlan& plan);

    bool superseded(uint64_t call) const { return call != m_calls; }
    enum class Keep { nothing, aggregate };
    void teardown(uint64_t call, Keep keep = Keep::nothing);
    void destroyRetiring();
    static void destroy(const Built& built);
    void resetMaps();
    EngineReport fail(uint64_t call, const Built& built, const CA::AudioError& error);
    EngineReport endAsNewer(const Built& built);
    EngineReport succeed(const EngineReport& report);

    kr_engine* m_engine = nullptr;
    std::unique_ptr<denoise::DenoiseStage> m_denoise;
    AudioObjectID m_aggregate = 0;
    std::optional<AudioDeviceIOProcID> m_procID;
    AudioObjectID m_tap = 0;
    QString m_tapUUID; // m_tap's, as the aggregate's description names it
    // The last aggregate, stopped but still linked, while a rebuild makes
    // the next one.
    AudioObjectID m_retiring = 0;
    bool m_isRunning = false;
    std::optional<RoutingPlan> m_runningPlan; // what the running engine was built for
    uint64_t m_calls = 0;                     // start and stop calls so far; identifies the newest
    Outcome m_outcome;                        // how the newest finished call ended
};
