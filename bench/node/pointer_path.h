// The pointer path between the two computers, for the scenarios that measure it while
// something else travels.
#pragma once

#include "measure.h"
#include "scenarios.h"

namespace vrel::bench {

struct Side {
  Nanos cpu = 0;
  int64_t rssGrowth = 0;
};

struct PathRun {
  Summary latency;
  size_t moves = 0;
  size_t merged = 0;
  size_t lost = 0;
  double rate = 0;  // moves per second achieved
  Side a, b;
};

// Physical moves on A at `rate` for `duration`, each timed to its injection on B; the pointer
// must be on B.
Result<PathRun> runPath(TwoComputers& t, int rate, Nanos duration);
// "start" on A towards B, until the session is connected.
Result<void> shareTowardB(TwoComputers& t);
// Pushes A's pointer over its right edge onto B.
Result<void> crossToB(TwoComputers& t);
Result<void> stopSharing(TwoComputers& t);

}  // namespace vrel::bench
