// What the benchmark reads of a process (CPU, memory, wake-ups), how it sums up latencies,
// and the table it prints: every figure beside the bare limit measured in the same run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::bench {

using Nanos = int64_t;
inline constexpr Nanos kMicro = 1'000;
inline constexpr Nanos kMilli = 1'000'000;
inline constexpr Nanos kSecond = 1'000'000'000;

// CLOCK_MONOTONIC, which every process of this machine shares.
Nanos monotonicNanos();
// The calling thread's CPU time.
Nanos threadCpuNanos();
// The threads of this process, by their ids.
std::vector<pid_t> threadsOfThisProcess();
// The CPU time of this process's threads named `name`, those that ended not counted.
Nanos namedThreadsCpuNanos(std::string_view name);
// The CPU time of another process, to the clock tick.
Nanos processCpuNanos(pid_t pid);
// Sleeps until `when` on CLOCK_MONOTONIC, spinning through the last stretch so that a paced
// loop keeps its period even below the scheduler's wake-up latency.
void waitUntil(Nanos when);

// The cost of a process so far.
struct Usage {
  Nanos at = 0;
  Nanos cpu = 0;         // user and system time of all its threads
  int64_t rssBytes = 0;  // resident memory now
  int64_t wakeups = 0;   // voluntary context switches of all its threads: each is a sleep ended

  static Usage ofThisProcess();
  // One line of text and back, for the peer process's answers.
  std::string text() const;
  static Result<Usage> parse(std::string_view text);
};

// The memory another process holds resident now; 0 once it has ended.
int64_t residentBytesOf(pid_t pid);

// The most memory this process has held resident so far.
int64_t peakResidentBytes();

// Pages met for the first time (minor page faults: fresh memory the system had to hand out, or
// hand back after the process gave it up) of this process and every process it started,
// directly or through another, by process id.
struct PagesMet {
  pid_t parent = 0;
  int64_t pages = 0;
};
std::map<pid_t, PagesMet> pagesMetInProcessTree();

struct Summary {
  size_t count = 0;
  Nanos p50 = 0;
  Nanos p99 = 0;
  Nanos max = 0;
};
Summary summarize(std::vector<Nanos> samples);
// A value at quantile `q` (0..1) of sorted samples.
Nanos quantile(const std::vector<Nanos>& sorted, double q);

// "0.142 ms", "3.1 ms", "1.25 s".
std::string duration(Nanos n);
std::string megabytes(int64_t bytes);
std::string kilobytes(int64_t bytes);

class Table {
 public:
  void section(std::string title);
  // A figure of the system beside its bare limit; the ratio comes first. A bare limit of zero
  // (or none) gives no ratio.
  void row(std::string figure, std::string value, std::string bare, std::optional<double> ratio);
  // A figure with no bare counterpart (counts, rates).
  void note(std::string figure, std::string value);
  void print() const;

 private:
  struct Row {
    bool section = false;
    std::string ratio, figure, value, bare;
  };
  std::vector<Row> rows_;
};

// value / bare, or nothing when bare is not positive.
std::optional<double> ratioOf(double value, double bare);

}  // namespace vrel::bench
