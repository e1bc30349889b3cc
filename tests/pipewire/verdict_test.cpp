// The verdict on made-up recordings: what a real fault looks like next to
// what an xrun or the recorder's own gap does to a tone.
#include "tests/pipewire/verdict.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace verdict;

constexpr int64_t kStart = 1'000'000; // the graph position of the first frame
constexpr int64_t kCycle = 1024;
constexpr double kTone = 0.3;
const Expected kLeft{{{440, kTone}}}, kRight{{{660, kTone}}}, kSilence{};

// What happens to the recording from cycle `at` on.
struct Fault {
    enum Kind { Drop, Gap, Late, Leak, Wrong, Quiet, Sound } kind;
    int at;         // cycle
    int cycles = 1; // how long Leak, Wrong, Quiet and Sound last
};

struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::vector<int> xruns; // cycles the profiler reported on the path
    bool silence;           // silence expected and played
    bool ok;
    const char* says;
};

// 4 s of left 440 Hz, right 660 Hz (or silence), one buffer per cycle.
Capture record(const Case& c) {
    Capture capture;
    int64_t source = 0; // the sample the player is at
    const int cycles = int(4 * kRate / kCycle);
    std::vector<float> held;
    for (int k = 0; k < cycles; ++k) {
        const int64_t position = kStart + k * kCycle;
        bool skip = false, late = false;
        std::vector<float> x(2 * kCycle);
        for (const Fault& f : c.faults) {
            if (f.kind == Fault::Drop && f.at == k) source += 300; // samples lost upstream
            if (f.kind == Fault::Gap && f.at == k) skip = true;
            if (f.kind == Fault::Late && f.at == k) late = true;
        }
        for (int64_t i = 0; i < kCycle; ++i, ++source) {
            const double t = double(source) / kRate;
            double l = c.silence ? 0 : kTone * std::sin(2 * M_PI * 440 * t);
            double r = c.silence ? 0 : kTone * std::sin(2 * M_PI * 660 * t);
            for (const Fault& f : c.faults) {
                if (k < f.at || k >= f.at + f.cycles) continue;
                if (f.kind == Fault::Leak) l += 0.03 * std::sin(2 * M_PI * 660 * t);
                if (f.kind == Fault::Wrong) l += 0.03 * std::sin(2 * M_PI * 1230 * t);
                if (f.kind == Fault::Quiet) l *= 0.79, r *= 0.79; // -2 dB
                if (f.kind == Fault::Sound) l += 0.01 * std::sin(2 * M_PI * 440 * t);
            }
            x[size_t(2 * i)] = float(l);
            x[size_t(2 * i + 1)] = float(r);
        }
        // A buffer a cycle late arrives with the next one, stamped as it is.
        if (!held.empty()) capture.append(7, position, kCycle, held.data(), kCycle);
        held.clear();
        if (late)
            held = x;
        else if (!skip)
            capture.append(7, position, kCycle, x.data(), kCycle);
        bool xrun = false;
        for (int at : c.xruns) xrun = xrun || at == k;
        capture.profiled(7, position, kCycle, xrun ? "not finished: pw-play" : "");
    }
    return capture;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class VerdictTest : public ::testing::TestWithParam<Case> {};

TEST_P(VerdictTest, JudgesASpanByItsBlocksAndTheXrunsBesideThem) {
    const Case& c = GetParam();
    const Capture capture = record(c);
    const Verdict v = judgeSpan(capture, Place{0, kStart + kRate / 2}, kSpan,
                                c.silence ? kSilence : kLeft, c.silence ? kSilence : kRight);
    EXPECT_EQ(v.ok, c.ok) << v.report;
    EXPECT_NE(v.report.find(c.says), std::string::npos) << v.report;
}

// The span starts at 0.5 s; cycles 38 to 41 lie inside its fourth block.
const Case kCases[] = {
    {"clean", {}, {}, false, true, "30 blocks, 30 passed"},
    {"samples lost beside an xrun are excused",
     {{Fault::Drop, 40}},
     {40},
     false,
     true,
     "excused by the xrun at"},
    {"samples lost with no xrun fail", {{Fault::Drop, 40}}, {}, false, false, "no xrun"},
    {"an xrun three cycles away excuses nothing",
     {{Fault::Drop, 40}},
     {46},
     false,
     false,
     "no xrun"},
    {"the recorder's own gap is a split, not a jump",
     {{Fault::Gap, 40}},
     {},
     false,
     true,
     "1 recorder gaps"},
    {"a buffer a cycle late is a split too",
     {{Fault::Late, 40}},
     {},
     false,
     true,
     "2 recorder gaps"},
    {"the other side's tone fails though an xrun is there",
     {{Fault::Drop, 40}, {Fault::Leak, 38, 4}},
     {40},
     false,
     false,
     "the other side's 660 Hz"},
    {"a wrong tone fails though an xrun is there",
     {{Fault::Drop, 40}, {Fault::Wrong, 38, 4}},
     {40},
     false,
     false,
     "a wrong tone at 12"},
    {"more than a fifth excused is inconclusive",
     {{Fault::Drop, 30},
      {Fault::Drop, 35},
      {Fault::Drop, 40},
      {Fault::Drop, 45},
      {Fault::Drop, 50},
      {Fault::Drop, 55},
      {Fault::Drop, 60}},
     {30, 35, 40, 45, 50, 55, 60},
     false,
     false,
     "inconclusive: 7 xruns in 3.0 s"},
    {"a level 2 dB low fails", {{Fault::Quiet, 0, 1000}}, {}, false, false, "-2.0 dB"},
    {"gaps that leave under 2 s fail",
     {{Fault::Gap, 30},
      {Fault::Gap, 34},
      {Fault::Gap, 38},
      {Fault::Gap, 42},
      {Fault::Gap, 46},
      {Fault::Gap, 50},
      {Fault::Gap, 54},
      {Fault::Gap, 58},
      {Fault::Gap, 62},
      {Fault::Gap, 66},
      {Fault::Gap, 70},
      {Fault::Gap, 74},
      {Fault::Gap, 78},
      {Fault::Gap, 82},
      {Fault::Gap, 86}},
     {},
     false,
     false,
     "s passed"},
    {"silence", {}, {}, true, true, "30 passed"},
    {"sound where silence belongs fails though an xrun is there",
     {{Fault::Sound, 40, 1}},
     {40},
     true,
     false,
     "wrong sound"},
};

INSTANTIATE_TEST_SUITE_P(Cases, VerdictTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Routing settles: the first passing block comes after the tone begins, and
// the span after it passes.
TEST(VerdictSearchTest, FirstPassingBlockFollowsTheToneAndCarriesOnFromWhereItLooked) {
    Case silentThenTone{"", {}, {}, false, true, ""};
    Capture capture = record(silentThenTone);
    for (verdict::Run& run : capture.runs) {
        const int64_t quiet = std::min<int64_t>(kRate, int64_t(run.left.size()));
        std::fill(run.left.begin(), run.left.begin() + quiet, 0.f);
        std::fill(run.right.begin(), run.right.begin() + quiet, 0.f);
    }
    const Search early = firstPass(capture, Place{0, kStart}, kLeft, kRight);
    ASSERT_TRUE(early.passedAt.has_value()) << early.last;
    EXPECT_GE(early.passedAt->position, kStart + kRate + kBlock);
    EXPECT_LE(early.passedAt->position, kStart + kRate + 2 * kBlock);
    EXPECT_TRUE(judgeSpan(capture, *early.passedAt, kSpan, kLeft, kRight).ok);
    // Nothing recorded yet from the end: no pass, and the search stays put.
    const Search late = firstPass(capture, endOf(capture), kLeft, kRight);
    EXPECT_FALSE(late.passedAt.has_value());
    EXPECT_EQ(late.next.position, endOf(capture).position);
    // The sides swapped never pass.
    EXPECT_FALSE(firstPass(capture, Place{0, kStart}, kRight, kLeft).passedAt.has_value());
}

// A driver that starts again counts from an earlier position: what it
// records then is another timeline, whose xruns excuse nothing of the first.
TEST(VerdictSearchTest, ADriverThatStartsAgainBeginsAnotherTimeline) {
    Capture capture = record({"", {{Fault::Drop, 40}}, {}, false, true, ""});
    std::vector<float> tone(2 * kCycle);
    for (int64_t i = 0; i < kCycle; ++i) {
        tone[size_t(2 * i)] = float(kTone * std::sin(2 * M_PI * 440 * double(i) / kRate));
        tone[size_t(2 * i + 1)] = float(kTone * std::sin(2 * M_PI * 660 * double(i) / kRate));
    }
    capture.append(7, kStart, kCycle, tone.data(), kCycle);
    ASSERT_EQ(capture.runs.size(), 2u);
    EXPECT_NE(capture.runs[0].timeline, capture.runs[1].timeline);
    capture.profiled(7, kStart + 40 * kCycle, kCycle, "not finished: pw-play");
    const Verdict v = judgeSpan(capture, Place{0, kStart + kRate / 2}, kSpan, kLeft, kRight);
    EXPECT_FALSE(v.ok) << v.report;
    EXPECT_NE(v.report.find("no xrun"), std::string::npos) << v.report;
}

// Where a played file begins: the first sound after a tenth of a second of
// quiet, though the recorder lost frames in that quiet.
struct Chunk {
    uint32_t clock;
    int64_t position;
    int64_t quiet, sound; // frames of each, in that order
};

struct OnsetCase {
    const char* name;
    std::vector<Chunk> chunks;
    Onset::State state;
    int64_t at; // where it was placed, when it was
};

TEST(VerdictOnsetTest, TheFirstSoundAfterQuietIsPlacedAcrossTheRecordersGaps) {
    constexpr int64_t q = Onset::kQuietBefore;
    const std::vector<OnsetCase> cases{
        {"quiet, then sound", {{1, kStart, q, 3000}}, Onset::State::Placed, kStart + q},
        {"a gap in the quiet",
         {{1, kStart, q - 2000, 0}, {1, kStart + q + 1000, 3000, 3000}},
         Onset::State::Placed,
         kStart + q + 4000},
        {"sound on the first frame after a gap may have begun in it",
         {{1, kStart, q, 0}, {1, kStart + q + 1000, 0, 3000}},
         Onset::State::Unplaceable,
         kStart + q + 1000},
        {"too little quiet", {{1, kStart, q - 1, 3000}}, Onset::State::Looking, 0},
        {"another driver's quiet does not add up",
         {{1, kStart, q - 2000, 0}, {2, kStart, 3000, 3000}},
         Onset::State::Looking,
         0},
        {"sound before the quiet is not the onset",
         {{1, kStart, 0, 500}, {1, kStart + 500, q, 700}},
         Onset::State::Placed,
         kStart + 500 + q},
    };
    for (const OnsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        Onset onset(endOf(capture), 1e-3f);
        Onset::State state = Onset::State::Looking;
        // Buffer by buffer, looking after each as the test does while it
        // records: the walk must carry on from where it stopped.
        for (const Chunk& chunk : c.chunks) {
            std::vector<float> x(size_t(2 * (chunk.quiet + chunk.sound)), 0.f);
            for (size_t i = size_t(2 * chunk.quiet); i < x.size(); ++i) x[i] = 0.2f;
            for (int64_t done = 0; done < chunk.quiet + chunk.sound; done += 256) {
                const int64_t n = std::min<int64_t>(256, chunk.quiet + chunk.sound - done);
                capture.append(chunk.clock, chunk.position + done, 256, x.data() + 2 * done,
                               size_t(n));
                state = onset.scan(capture);
            }
        }
        EXPECT_EQ(state, c.state);
        if (c.state != Onset::State::Looking) {
            EXPECT_EQ(onset.at().position, c.at);
            EXPECT_EQ(onset.quiet(), 0);
        }
    }
}

} // namespace
