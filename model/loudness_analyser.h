// The five buses' loudness from the engine's loudness ring frames: one
// libebur128 state per bus (momentary, short-term, integrated, range and true
// peak). Not thread-safe: one thread, the loudness meter's, owns it.
#pragma once

#include "engine/kr_engine.h"
#include "model/loudness_reading.h"

#include <memory>
#include <vector>

class LoudnessAnalyser {
public:
    // [worker] Fresh states at rate Hz; states that could not be made read
    // nothing.
    explicit LoudnessAnalyser(double rate);
    ~LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    // [worker] Starts every bus afresh at rate Hz.
    void prepare(double rate);
    // [worker] Starts bus's integration, range and true peak afresh.
    void reset(int bus);
    // [worker] n frames of KR_LOUD_CHANNELS interleaved floats.
    void add(const float* frames, uint32_t n);
    // [worker] Bus 0-4; nothing (all -inf) for another index.
    LoudnessReading reading(int bus) const;
    double rate() const { return m_rate; }

private:
    struct States; // the library's, one per bus; its type cannot be declared ahead
    std::unique_ptr<States> m_states;
    std::vector<float> m_stereo; // one bus's frames, deinterleaved from the ring's
    double m_rate = 0;
};
