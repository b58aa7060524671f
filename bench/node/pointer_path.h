// The pointer path between the two computers, for the scenarios that measure it while
// something else travels.
#pragma once

#include <vector>

#include "measure.h"
#include "scenarios.h"

namespace vrel::bench {

struct Side {
  Nanos cpu = 0;
  int64_t rssGrowth = 0;
};

// One run of the path (or of its bare echo), or the sum of several.
struct PathRun {
  std::vector<Nanos> latencies;
  size_t moves = 0;
  size_t merged = 0;
  size_t lost = 0;
  Nanos sending = 0;  // from the first move to the last
  Side a, b;

  void add(const PathRun& slice) {
    latencies.insert(latencies.end(), slice.latencies.begin(), slice.latencies.end());
    moves += slice.moves;
    merged += slice.merged;
    lost += slice.lost;
    sending += slice.sending;
    a.cpu += slice.a.cpu;
    a.rssGrowth += slice.a.rssGrowth;
    b.cpu += slice.b.cpu;
    b.rssGrowth += slice.b.rssGrowth;
  }
  Summary latency() const { return summarize(latencies); }
  // Moves per second achieved.
  double rate() const { return sending > 0 ? static_cast<double>(moves) * kSecond / static_cast<double>(sending) : 0; }
};
// Physical moves on A at `rate` for `duration`, each timed to its injection on B; the pointer
// must be on B.
Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration);
// "start" on A towards B, until the session is connected.
Result<void> shareTowardB(TwoComputers& t);
// Pushes A's pointer over its right edge onto B, and away from B's return edge.
Result<void> crossToB(TwoComputers& t);
Result<void> stopSharing(TwoComputers& t);

}  // namespace vrel::bench
