// What korbelin_capture_app writes to standard output: records of a fixed
// header and a payload, in the machine's byte order.
#pragma once

#include <cstdint>

namespace capture {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameBytes = 2 * sizeof(float); // stereo float, interleaved
// Every recorder's node name starts so; one recorder is not on another's path.
constexpr char kNodePrefix[] = "korbelin-test-capture.";

enum Kind : uint32_t {
    kAudio = 1, // AudioHeader, then `frames` interleaved frames
    kCycle = 2, // CycleHeader, then what the xrun was, as text (may be empty)
};

// Why a cycle counts as an xrun on the path under test.
enum CycleFlags : uint32_t {
    kDriverLate = 1, // finished a period after the cycle was due, or skipped a cycle
    kUnfinished = 2, // a node on the path had not finished when the next cycle began
    kXrunCount = 4,  // the graph's xrun count rose
};

struct RecordHeader {
    uint32_t kind;
    uint32_t bytes; // the payload's size
};

// The graph's clock for the cycle that filled the buffer: `position` and
// `duration` in ticks of the clock (frames at 48 kHz), `clock` its driver.
struct AudioHeader {
    uint64_t position;
    uint32_t duration;
    uint32_t clock;
    uint32_t frames;
    uint32_t reserved;
};

// One profiled cycle of a driver; `flags` is 0 when nothing went wrong on
// the path.
struct CycleHeader {
    uint64_t position;
    uint32_t duration;
    uint32_t clock;
    uint32_t flags;
    uint32_t reserved;
};

} // namespace capture
