/*
 * Measures recorded stereo audio block by block and rules on the outcomes. look subtracts the
 * expected tones from one channel and measures what is left, judgeOne joins both channels with a
 * nearby xrun into a Block, and judgeSpan and judgeAll pass their blocks to rule for the verdict.
 * Capture numbers runs and xruns by the same timelines, which is what lets a block be matched to
 * an xrun by position. firstPass and Onset::scan read the same runs while they grow, each keeping
 * a Place to carry on from.
 */
#include "verdict.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <sstream>
#include <tuple>

namespace verdict {

namespace {

constexpr int64_t kSlice = kRate / 100; // 10 ms: where a phase jump shows
// As an amplitude ratio, about 0.050.
const double kBelow = std::pow(10.0, -26.0 / 20);
constexpr double kSilence = 1e-4; // -80 dBFS
// The step equals the spacing at which tones fit whole periods into a block, so a steady expected
// tone adds nothing at the other scanned frequencies.
constexpr double kScanFrom = 20, kScanTo = 5000, kScanStep = 10;
constexpr double kNear = 200; // Hz around an expected tone where a glitch's own spread lies

// The complex amplitude of the component at `hz` (whole periods in `n`).
std::complex<double> project(const float* x, int64_t n, double hz) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * hz / double(kRate));
    std::complex<double> turn = 1, sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        sum += double(x[i]) * turn;
        turn *= step;
    }
    // Scaled so that a sine of amplitude 0.3 gives a magnitude of 0.3; the angle holds its phase.
    return sum * (2.0 / double(n));
}

// Its magnitude alone, cheaper: for scanning.
double magnitude(const float* x, int64_t n, double hz) {
    // The Goertzel recurrence: two running values and one real multiplication by k per sample, in
    // place of a complex turn.
    const double k = 2 * std::cos(2 * M_PI * hz / double(kRate));
    double s1 = 0, s2 = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double s0 = double(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can leave the power of an absent tone slightly below zero, which the square root
    // must not see.
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(n);
}

double db(double ratio) {
    // The floor keeps digital silence printable, as -240 dB rather than minus infinity.
    return 20 * std::log10(std::max(ratio, 1e-12));
}

std::string fixed(double v, int digits = 1) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(digits);
    out << v;
    return out.str();
}

// What one channel showed. wrong marks sound that no xrun may excuse, and is set only when pass is
// false.
struct Look {
    bool pass = false;
    bool wrong = false;
    std::string what;
};

// One channel of one block.
Look look(const float* x, const Expected& expected, const Expected& other, bool checkWrong) {
    Look r;
    if (expected.tones.empty()) {
        float peak = 0;
        // The peak and not an average, so a single loud sample is enough to fail silence.
        for (int64_t i = 0; i < kBlock; ++i) peak = std::max(peak, std::fabs(x[i]));
        r.pass = peak <= kSilence;
        r.wrong = !r.pass; // an xrun makes no sound where there was none
        r.what = "peak " + fixed(db(peak)) + " dBFS";
        return r;
    }
    std::ostringstream out;
    std::vector<double> residual(x, x + kBlock);
    double quietest = 1e9;
    bool levels = true;
    for (const auto& [hz, amplitude] : expected.tones) {
        const std::complex<double> c = project(x, kBlock, hz);
        // Relative to the expected amplitude: 0.24 where 0.3 is due gives -1.9 dB, outside the 1
        // dB allowed.
        const double a = std::abs(c), level = db(a / amplitude);
        levels = levels && std::fabs(level) <= 1.0;
        quietest = std::min(quietest, amplitude);
        out << hz << " Hz " << fixed(level) << " dB, ";
        const std::complex<double> step = std::polar(1.0, 2 * M_PI * hz / double(kRate));
        std::complex<double> turn = 1;
        for (int64_t i = 0; i < kBlock; ++i) {
            // c holds the tone's measured level and phase, so this removes it as it was recorded,
            // wherever its phase began. Each projection reads x and not the residual, so the order
            // of the tones does not matter.
            residual[size_t(i)] -= (c * turn).real();
            turn *= step;
        }
    }
    // The quietest tone sets the scale for the residual and for wrong tones alike: with 0.3
    // expected, the limit is about 0.015.
    const double limit = quietest * kBelow;
    double total = 0, worst = 0;
    for (int64_t s = 0; s < kBlock; s += kSlice) {
        double sum = 0;
        for (int64_t i = s; i < s + kSlice; ++i) sum += residual[size_t(i)] * residual[size_t(i)];
        total += sum;
        // Twice the mean square under the root is the amplitude of a sine with the same energy,
        // which makes it comparable with the limit. The worst slice decides, since a short
        // disturbance would be diluted over the whole block.
        worst = std::max(worst, std::sqrt(2 * sum / double(kSlice)));
    }
    // Only for the report; the pass depends on the worst slice.
    const double rest = std::sqrt(2 * total / double(kBlock));
    out << "rest " << fixed(db(rest / quietest)) << " dB, worst 10 ms "
        << fixed(db(worst / quietest)) << " dB";
    r.pass = levels && worst <= limit;
    if (!r.pass && checkWrong) {
        // A tone that does not belong, whatever excuses the block.
        const auto expectedNear = [&](double f) {
            for (const auto& t : expected.tones)
                if (std::fabs(t.first - f) < kNear) return true;
            return false;
        };
        const auto expectedAt = [&](double f) {
            for (const auto& t : expected.tones)
                if (t.first == f) return true;
            return false;
        };
        // The other side's frequencies are known, so they are tested even within 200 Hz of an
        // expected tone. One that both sides should carry is no leak and is skipped.
        for (const auto& t : other.tones) {
            if (expectedAt(t.first)) continue;
            const double a = magnitude(x, kBlock, t.first);
            if (a > limit && !r.wrong) {
                r.wrong = true;
                out << "; the other side's " << t.first << " Hz at " << fixed(db(a / quietest))
                    << " dB";
            }
        }
        // Stops at the first hit, and does not run at all if the other side's tone was already
        // found.
        for (double f = kScanFrom; f <= kScanTo && !r.wrong; f += kScanStep) {
            if (expectedNear(f)) continue;
            const double a = magnitude(x, kBlock, f);
            if (a > limit) {
                r.wrong = true;
                out << "; a wrong tone at " << f << " Hz, " << fixed(db(a / quietest)) << " dB";
            }
        }
    }
    r.what = out.str();
    return r;
}

// The first xrun on the timeline within one cycle of [start, end).
const Xrun* xrunNear(const Capture& c, uint64_t timeline, int64_t start, int64_t end) {
    // An xrun's own duration serves as the cycle. For a block from 4800 to 9600 and cycles of
    // 1024, an xrun at 10000 counts, one at 10624 no longer does.
    for (const Xrun& x : c.xruns)
        if (x.timeline == timeline && x.position < end + x.duration &&
            x.position + x.duration > start - x.duration)
            return &x;
    return nullptr;
}

// Seconds since the timeline's first recorded frame, for reports.
double seconds(const Capture& c, uint64_t timeline, int64_t position) {
    for (const Run& r : c.runs)
        if (r.timeline == timeline) return double(position - r.position) / double(kRate);
    return 0;
}

// A failing block is looked at for wrong tones only where an xrun could
// excuse it: without one it fails anyway.
Block judgeOne(const Capture& c, const Run& run, int64_t start, const Expected& left,
               const Expected& right, bool excuse) {
    // The caller guarantees that a whole block from start lies inside the run; look reads kBlock
    // samples without a check.
    const size_t at = size_t(start - run.position);
    const auto both = [&](bool checkWrong) {
        const Look l = look(run.left.data() + at, left, right, checkWrong);
        // The expectations change places, so each channel is tested for the tones of the other.
        const Look r = look(run.right.data() + at, right, left, checkWrong);
        return std::make_pair(l, r);
    };
    auto [l, r] = both(false);
    const Xrun* x = nullptr;
    // x is set only when a channel failed and the caller allows excuses. The costly search for
    // wrong tones then measures both channels again.
    if (!(l.pass && r.pass) && excuse && (x = xrunNear(c, run.timeline, start, start + kBlock)))
        std::tie(l, r) = both(true);
    Block b;
    b.position = start;
    b.what = "at " + fixed(seconds(c, run.timeline, start), 2) + " s: left " + l.what + "; right " +
             r.what;
    // Wrong is decided before the excuse, so a foreign tone beside an xrun still counts against
    // the recording.
    if (l.pass && r.pass) {
        b.outcome = Outcome::Pass;
    } else if (l.wrong || r.wrong) {
        b.outcome = Outcome::Wrong;
    } else if (x) {
        b.outcome = Outcome::Excused;
        b.what += "; excused by the xrun at " + fixed(seconds(c, run.timeline, x->position), 3) +
                  " s (" + x->what + ")";
    } else {
        b.outcome = Outcome::Fail;
    }
    return b;
}

} // namespace

uint64_t Capture::timelineOf(uint32_t clock) const {
    // The low 32 bits of a timeline are the clock and the high ones count its restarts, so clock 7
    // becomes 7 + 2^32 after its first. A clock not seen yet is its own first timeline.
    for (uint64_t t : m_timelines)
        if (uint32_t(t) == clock) return t;
    return clock;
}

void Capture::append(uint32_t clock, int64_t position, int64_t duration, const float* x,
                     size_t count) {
    cycle = duration;
    uint64_t timeline = timelineOf(clock);
    const Run* last = nullptr;
    for (const Run& r : runs)
        if (r.timeline == timeline) last = &r;
    // More than a second back means a restart. With the last run ending at 1170000, a buffer at
    // 1000000 opens a new timeline, while one at 1169000 only starts a new run.
    if (last && position < last->end() - kRate) {
        // The driver started again from an earlier position: a new timeline,
        // so that neither its blocks nor its xruns meet the old ones. (A
        // buffer a cycle late only goes back a cycle: a split, as a gap is.)
        timeline += uint64_t(1) << 32;
        last = nullptr;
    }
    // Each clock keeps one entry, its newest, so that profiled files later xruns under the
    // timeline now being recorded.
    std::erase_if(m_timelines, [&](uint64_t t) { return uint32_t(t) == clock; });
    m_timelines.push_back(timeline);
    // Extends the last run only when this buffer follows it exactly on the same timeline; a run
    // therefore has no holes, and a position converts to an index by subtraction.
    if (runs.empty() || runs.back().timeline != timeline || runs.back().end() != position) {
        runs.emplace_back();
        runs.back().timeline = timeline;
        runs.back().position = position;
    }
    Run& run = runs.back();
    for (size_t i = 0; i < count; ++i) {
        run.left.push_back(x[2 * i]);
        run.right.push_back(x[2 * i + 1]);
    }
}

void Capture::profiled(uint32_t clock, int64_t position, int64_t duration,
                       const std::string& what) {
    // Takes the clock's newest timeline, so a report that comes after a restart is matched to the
    // new recording.
    const uint64_t timeline = timelineOf(clock);
    if (!what.empty()) xruns.push_back({timeline, position, duration, what});
    if (!runs.empty() && runs.back().timeline == timeline)
        profiledUntil = std::max(profiledUntil, position + duration);
}

size_t Capture::frames() const {
    size_t n = 0;
    for (const Run& r : runs) n += r.left.size();
    return n;
}

Place endOf(const Capture& c) {
    // The lowest position stands for "before anything": whoever resumes here takes the larger of
    // it and the run's start, so begins at the first frame recorded later.
    if (c.runs.empty()) return {0, INT64_MIN};
    return {c.runs.size() - 1, c.runs.back().end()};
}

Onset::State Onset::scan(const Capture& c) {
    // Once a sound is found the state is no longer Looking, so further calls return the same
    // answer without walking on.
    for (size_t i = m_next.run; m_state == State::Looking && i < c.runs.size(); ++i) {
        const Run& run = c.runs[i];
        int64_t p = i == m_next.run ? std::max(m_next.position, run.position) : run.position;
        // The timeline is compared only on a run's first frame, as it cannot change inside a run.
        if (p < run.end() && p == run.position) {
            if (m_timeline != run.timeline) m_quiet = 0; // another clock: nothing carries over
            m_timeline = run.timeline;
        }
        for (; p < run.end(); ++p) {
            if (std::fabs(run.left[size_t(p - run.position)]) <= m_threshold) {
                ++m_quiet;
                continue;
            }
            if (m_quiet >= kQuietBefore) {
                // Only a gap on the same timeline leaves the start in doubt. After a change of
                // clock the quiet count began again at zero, so a first frame cannot qualify.
                const bool gapBefore =
                    p == run.position && i > 0 && c.runs[i - 1].timeline == run.timeline;
                m_state = gapBefore ? State::Unplaceable : State::Placed;
                m_at = Place{i, p};
            }
            // Any sound ends the quiet stretch, including one that came too early to be the onset.
            m_quiet = 0;
            if (m_state != State::Looking) break;
        }
        // When the run is used up this is its end, so frames appended to it later are looked at
        // next, each counted once.
        m_next = Place{i, p};
    }
    return m_state;
}

Search firstPass(const Capture& c, Place from, const Expected& left, const Expected& right) {
    Search found;
    found.next = from;
    for (size_t i = from.run; i < c.runs.size(); ++i) {
        const Run& run = c.runs[i];
        int64_t s = i == from.run ? std::max(from.position, run.position) : run.position;
        for (; s + kBlock <= run.end(); s += kBlock) {
            // Asked without excuses: a block that failed beside an xrun is no start for a span.
            const Block b = judgeOne(c, run, s, left, right, false);
            found.last = b.what;
            if (b.outcome == Outcome::Pass) {
                found.passedAt = Place{i, s + kBlock};
                found.next = *found.passedAt;
                return found;
            }
        }
        // s is the first block not yet whole. A run of 10000 frames from 0 has blocks at 0 and
        // 4800, and the next call tries 9600 again.
        found.next = Place{i, s};
    }
    return found;
}

namespace {

Verdict rule(const Capture& c, const std::vector<Block>& blocks, size_t xruns, size_t gaps,
             double span, const std::string& where) {
    size_t passed = 0, excused = 0;
    const Block *failed = nullptr, *wrong = nullptr, *firstExcused = nullptr;
    for (const Block& b : blocks) {
        if (b.outcome == Outcome::Pass) ++passed;
        // The count is raised as it is tested, so only the first excused block is kept for the
        // report.
        if (b.outcome == Outcome::Excused && !excused++) firstExcused = &b;
        if (b.outcome == Outcome::Fail && !failed) failed = &b;
        if (b.outcome == Outcome::Wrong && !wrong) wrong = &b;
    }
    std::ostringstream out;
    out << fixed(span) << " s" << where << ": " << blocks.size() << " blocks, " << passed
        << " passed, " << excused << " excused; " << xruns << " xruns on the path; " << gaps
        << " recorder gaps" << (c.profiledUntil < 0 ? "; no profiler reports" : "");
    if (firstExcused) out << ". First excused " << firstExcused->what;
    Verdict v;
    // The gravest finding wins. Of 30 blocks 6 may be excused (30 is not above 30) but 7 are
    // inconclusive (35 is), and at least 20 must pass besides.
    if (wrong)
        v.report = "wrong sound " + wrong->what + ". ";
    else if (failed)
        v.report = "failed with no xrun on the path within a cycle " + failed->what + ". ";
    else if (excused * 5 > blocks.size())
        v.report = "inconclusive: " + std::to_string(xruns) + " xruns in " + fixed(span) + " s. ";
    else if (passed < kMinPassing)
        v.report = "only " + fixed(double(passed * kBlock) / kRate) + " s passed. ";
    else
        v.ok = true;
    v.report += out.str();
    return v;
}

size_t xrunsIn(const Capture& c, uint64_t timeline, int64_t from, int64_t to) {
    size_t n = 0;
    int64_t counted = INT64_MIN; // each cycle once, though reported twice
    for (const Xrun& x : c.xruns)
        if (x.timeline == timeline && x.position < to && x.position + x.duration > from &&
            x.position != counted)
            ++n, counted = x.position;
    return n;
}

} // namespace

Verdict judgeSpan(const Capture& c, Place from, int64_t span, const Expected& left,
                  const Expected& right) {
    // Also answers a place taken from endOf while the capture was empty and still is.
    if (from.run >= c.runs.size()) return {false, "nothing recorded"};
    const uint64_t timeline = c.runs[from.run].timeline;
    const int64_t to = from.position + span;
    std::vector<Block> blocks;
    size_t runs = 0;
    for (const Run& run : c.runs) {
        if (run.timeline != timeline || run.end() <= from.position || run.position >= to) continue;
        ++runs;
        // Blocks are laid out afresh from each run's first frame, so none reaches across a gap.
        // The part block left at a run's end is dropped, which is why gaps lower the number of
        // blocks judged.
        for (int64_t s = std::max(from.position, run.position);
             s + kBlock <= std::min(run.end(), to); s += kBlock)
            blocks.push_back(judgeOne(c, run, s, left, right, true));
    }
    // n runs touching the span have n - 1 gaps between them; with no run the count stays at 0
    // instead of wrapping round.
    return rule(c, blocks, xrunsIn(c, timeline, from.position, to), runs ? runs - 1 : 0,
                double(span) / kRate,
                " from " + fixed(seconds(c, timeline, from.position), 2) + " s");
}

Verdict judgeAll(const Capture& c, const Expected& left, const Expected& right) {
    std::vector<Block> blocks;
    size_t xruns = 0;
    int64_t frames = 0;
    for (const Run& run : c.runs) {
        // Adds up the frames held, so time lost between runs does not lengthen the reported span.
        frames += run.end() - run.position;
        for (int64_t s = run.position; s + kBlock <= run.end(); s += kBlock)
            blocks.push_back(judgeOne(c, run, s, left, right, true));
        xruns += xrunsIn(c, run.timeline, run.position, run.end());
    }
    return rule(c, blocks, xruns, c.runs.empty() ? 0 : c.runs.size() - 1, double(frames) / kRate,
                " recorded");
}

} // namespace verdict
