// The pointer path between the two computers, for the scenarios that measure it while
// something else travels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measure.h"
#include "scenarios.h"

namespace vrel::bench {

struct Side {
  Nanos cpu = 0;
  int64_t rssGrowth = 0;
};

// One run of the path (or of its bare stream), or the sum of several. Moves are sent at their
// scheduled times whatever happened before, as a mouse sends them, and each is timed from
// its scheduled time, so that a stall counts for every move queued behind it.
struct TimedMove {
  Nanos scheduled = 0;
  Nanos begun = 0;  // when the sending thread began it
  Nanos arrived = 0;
};

struct PathRun {
  std::vector<Nanos> latencies;
  std::vector<TimedMove> timed;  // each move taken, in order of arrival
  size_t moves = 0;
  size_t merged = 0;
  size_t lost = 0;
  Nanos span = 0;      // from the first move's scheduled time to the last arrival
  size_t backlog = 0;  // the most moves due and not yet arrived at any moment
  Side a, b;  // A without the sending hand and its system's input thread
  // A's simulated input thread, which runs each physical move through the low-level hook as
  // Windows' own input thread does, outside the node.
  Nanos systemCpu = 0;

  void add(const PathRun& slice) {
    latencies.insert(latencies.end(), slice.latencies.begin(), slice.latencies.end());
    timed.insert(timed.end(), slice.timed.begin(), slice.timed.end());
    moves += slice.moves;
    merged += slice.merged;
    lost += slice.lost;
    span += slice.span;
    backlog = std::max(backlog, slice.backlog);
    a.cpu += slice.a.cpu;
    a.rssGrowth += slice.a.rssGrowth;
    b.cpu += slice.b.cpu;
    b.rssGrowth += slice.b.rssGrowth;
    systemCpu += slice.systemCpu;
  }
  Summary latency() const { return summarize(latencies); }
  // Moves taken per second.
  double rate() const {
    return span > 0 ? static_cast<double>(moves - lost) * kSecond / static_cast<double>(span) : 0;
  }
};
// A walk over B's 1920 x 1080 screen from (x0, y0) that never passes the same pixel twice:
// rows of up to 1,400 steps, one step down (or up) between them, so each pixel names the move
// that led there.
struct Walk {
  std::vector<std::pair<int, int>> steps;   // each move's step
  std::vector<std::pair<int, int>> points;  // where each move leads
  std::optional<size_t> moveTo(int64_t x, int64_t y) const;

  static Walk plan(int x0, int y0, size_t moves);

 private:
  std::unordered_map<uint64_t, size_t> moveAt_;
};

size_t movesIn(int rate, Nanos duration);

// Moves due every `period` from `start`, which is a moment after it is made.
struct Schedule {
  Nanos start = 0;
  Nanos period = 0;
  size_t count = 0;

  Schedule(int rate, Nanos duration)
      : start(monotonicNanos() + 2 * kMilli), period(kSecond / rate), count(movesIn(rate, duration)) {}
  Nanos at(size_t i) const { return start + static_cast<Nanos>(i) * period; }
  // When the sending thread began each move: the sender's own lateness.
  std::vector<Nanos> begun = std::vector<Nanos>(count);
  // How many moves were due by `t`.
  size_t dueBy(Nanos t) const {
    return t < start ? 0 : std::min(count, static_cast<size_t>((t - start) / period) + 1);
  }
};

// Runs `send(i)` for every move at its scheduled time on a thread of its own, whatever the
// earlier moves are doing meanwhile; a late start is not made up by waiting less for later
// ones. The sending thread's CPU time.
Result<Nanos> sendOpenLoop(Schedule& schedule, const std::function<Result<void>(size_t)>& send);

// A move that arrived, in order of arrival.
struct Arrival {
  size_t move = 0;
  Nanos at = 0;
};

// Times each arrival from its move's scheduled time. A move that arrived after a later one
// counts as merged into it, as do moves skipped between two arrivals; those after the last
// arrival are lost.
void account(PathRun& run, const Schedule& schedule, const std::vector<Arrival>& arrivals);

// The rows of latency, moves taken, backlog, merged and lost of `path` beside `bare`, which is
// named `bareName`.
void addLatencyRows(Table& table, const std::string& at, const PathRun& path, const PathRun& bare,
                    const std::string& bareName);
// `cpu` per 1,000 of `moves`.
std::string perThousand(Nanos cpu, size_t moves);

// Physical moves on A at `rate` for `duration`, sent open-loop by a thread of their own, each
// timed to its injection on B; the pointer must be on B.
Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration);
// "start" on A towards the node `b` across A's right edge, until the session is connected.
Result<void> shareTowardB(BenchNode& a, const std::string& b);
// Pushes A's pointer over its right edge onto B, and 300 pixels away from B's return edge by a
// move of `step` pixels every `pace`.
Result<void> crossToB(BenchNode& a, Nanos pace = kMilli, int step = 1);
Result<void> stopSharing(BenchNode& a);

}  // namespace vrel::bench
