// The five buses' loudness meters: while on, the engine's I/O thread writes
// every bus into its loudness ring, and this drains the ring every 50 ms on
// its own queue into a LoudnessAnalyser, publishing the readings whole. The
// audio thread never calls the loudness library and never waits: frames that
// find the ring full are dropped and counted.
#pragma once

#include "engine/kr_engine.h"
#include "media/queue_timer.h"
#include "media/serial_queue.h"
#include "model/loudness_analyser.h"
#include "model/loudness_reading.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class LoudnessMeter {
public:
    using Readings = std::array<LoudnessReading, KR_BUSES>;

    // [main] Off. The engine is not owned and must outlive the meter.
    LoudnessMeter(kr_engine* engine, double sampleRate);
    // [main] Turns the ring off and joins the queue.
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // [main] On: every bus starts afresh from an empty ring. Off: the ring
    // stops, its frames are discarded and every reading goes back to none.
    void setEnabled(bool on);
    bool enabled() const { return m_enabled; } // [main]
    // [main] The engine's rate, Hz: a different one starts every bus afresh
    // at it, once the frames queued at the old one are taken in.
    void setSampleRate(double hz);
    // [main] Starts bus's integration, range and true peak afresh (bus 0-4,
    // -1 for all) once the meter's queue takes it up; the frames queued by
    // then still count for the old ones.
    void reset(int bus);
    // [main] Takes in what the ring holds now and returns when it is done.
    void drain();

    // [any] As of the last drain.
    Readings readings() const;
    // [any] Frames the engine could not queue since the meter was turned on.
    uint64_t droppedFrames() const;

private:
    void take(); // [queue]

    kr_engine* m_engine;
    bool m_enabled = false;
    double m_rate;
    SerialQueue m_queue{QStringLiteral("hu.korbelin.loudness")};
    std::unique_ptr<QueueTimer> m_timer;
    LoudnessAnalyser m_analyser; // [queue]
    std::vector<float> m_buffer; // [queue] one engine chunk of ring frames
    mutable std::mutex m_lock;   // guards m_readings
    Readings m_readings{};
};
