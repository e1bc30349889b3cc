// One bus's loudness as EBU R 128 defines it. Loudness values are LUFS,
// range LU, true peak dBTP; -inf where there is no signal (yet).
#pragma once

#include <limits>

struct LoudnessReading {
    static constexpr double kNone = -std::numeric_limits<double>::infinity();
    double momentary = kNone;  // the last 400 ms
    double shortTerm = kNone;  // the last 3 s
    double integrated = kNone; // gated, since the last reset
    double range = 0;          // loudness range since the last reset
    double truePeak = kNone;   // the higher side's, since the last reset
    bool operator==(const LoudnessReading&) const = default;
    // What was measured so far, without the present: for an engine that stopped.
    LoudnessReading soFar() const {
        LoudnessReading r = *this;
        r.momentary = r.shortTerm = kNone;
        return r;
    }
};
