// The pointer path between the two computers, for the scenarios that measure it while
// something else travels.
#pragma once

#include <algorithm>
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
// Physical moves on A at `rate` for `duration`, sent open-loop by a thread of their own, each
// timed to its injection on B; the pointer must be on B.
Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration);
// "start" on A towards B, until the session is connected.
Result<void> shareTowardB(TwoComputers& t);
// Pushes A's pointer over its right edge onto B, and away from B's return edge.
Result<void> crossToB(TwoComputers& t);
Result<void> stopSharing(TwoComputers& t);

}  // namespace vrel::bench
