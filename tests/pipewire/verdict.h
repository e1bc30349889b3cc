// Whether a recording carries what it should, judged in 0.1 s blocks placed
// on the graph's clock, with the xruns the graph reported beside them.
//
// A block passes when each expected tone is within 1 dB and everything else,
// in every 10 ms of it, is at least 26 dB below the quietest tone (so a
// phase jump inside the block fails it); expected silence is no sample above
// -80 dBFS. A failing block is excused only where the graph reported an xrun
// on the path under test within one cycle of it, and never when it carries a
// tone it should not (the other side's, or any other tone, or sound where
// silence belongs). Audio the recorder itself missed is a gap between runs,
// not a jump inside one. A span passes with no unexcused failure, at least
// 2 s of passing blocks and at most a fifth of its blocks excused; more
// excused than that is "inconclusive", a failure too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one channel should carry: sine components (Hz, amplitude), each Hz a
// multiple of 10, and nothing else. No components: silence.
struct Expected {
    std::vector<std::pair<double, double>> tones;
};

namespace verdict {

constexpr int64_t kRate = 48000;
constexpr int64_t kBlock = kRate / 10; // whole periods of every multiple of 10 Hz
constexpr int64_t kSpan = 30 * kBlock; // what follows the first passing block
constexpr size_t kMinPassing = 20;     // 2 s

// Frames contiguous on one timeline: one driver's clock since it last
// started (`timeline` tells the driver and how often its position went back).
// One position is one frame.
struct Run {
    uint64_t timeline = 0;
    int64_t position = 0;
    std::vector<float> left, right;
    int64_t end() const { return position + int64_t(left.size()); }
};

// A cycle in which the graph reported an xrun on the path under test.
struct Xrun {
    uint64_t timeline = 0;
    int64_t position = 0, duration = 0;
    std::string what;
};

struct Capture {
    std::vector<Run> runs; // in the order recorded
    std::vector<Xrun> xruns;
    // The end of the last profiled cycle on the last run's timeline; -1
    // while the profiler has said nothing of it.
    int64_t profiledUntil = -1;
    int64_t cycle = 0; // the last cycle's length

    // Frames of one buffer, `clock` its driver; a position that does not
    // follow on starts a run.
    void append(uint32_t clock, int64_t position, int64_t duration, const float* interleaved,
                size_t frames);
    // One profiled cycle; `what` empty when no xrun touched the path.
    void profiled(uint32_t clock, int64_t position, int64_t duration, const std::string& what);
    size_t frames() const;

private:
    uint64_t timelineOf(uint32_t clock) const;
    std::vector<uint64_t> m_timelines; // the newest of each clock
};

// A place in what was recorded: a run, and a position on its timeline.
struct Place {
    size_t run = 0;
    int64_t position = 0;
};
// Where the recording ends now.
Place endOf(const Capture& capture);

// The first sound after `kQuietBefore` quiet frames, found by walking the
// left channel once as the capture grows. Frames the recorder lost between
// runs of one timeline do not end a quiet stretch (an xrun often comes just
// as a player joins the graph), but sound on a run's first frame after such
// a gap cannot be placed: it may have begun inside the gap.
class Onset {
public:
    static constexpr int64_t kQuietBefore = kRate / 10;
    enum class State { Looking, Placed, Unplaceable };

    Onset(Place from, float threshold) : m_next(from), m_threshold(threshold) {}
    State scan(const Capture& capture);
    Place at() const { return m_at; }
    // Quiet frames at the end of what was looked at.
    int64_t quiet() const { return m_quiet; }

private:
    Place m_next; // the next frame to look at
    float m_threshold;
    int64_t m_quiet = 0;
    std::optional<uint64_t> m_timeline; // of the last frame looked at
    State m_state = State::Looking;
    Place m_at;
};

enum class Outcome { Pass, Excused, Fail, Wrong };

struct Block {
    int64_t position = 0;
    Outcome outcome = Outcome::Fail;
    std::string what; // both channels measured, and the xrun that excused it
};

struct Search {
    std::optional<Place> passedAt; // the end of the first passing block
    Place next;                    // where to look on next time
    std::string last;              // the last block looked at
};
// The first passing block from `from` on, among those recorded whole so far.
Search firstPass(const Capture& capture, Place from, const Expected& left, const Expected& right);

struct Verdict {
    bool ok = false;
    std::string report;
};
// The span rule over `span` frames from `from`, on its run's timeline.
Verdict judgeSpan(const Capture& capture, Place from, int64_t span, const Expected& left,
                  const Expected& right);
// The span rule over everything recorded.
Verdict judgeAll(const Capture& capture, const Expected& left, const Expected& right);

} // namespace verdict
