#include "base/throughput_work.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace vrel {
namespace {

// The calling thread's time slice in nanoseconds, where the scheduler reports one.
std::optional<long long> threadSlice() {
  std::ifstream sched("/proc/thread-self/sched");
  for (std::string line; std::getline(sched, line);) {
    if (line.rfind("se.slice", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) return std::stoll(line.substr(colon + 1));
  }
  return std::nullopt;
}

int threadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(ThroughputWork, LongSliceWhileItLivesThenTheUsualOneAndTheNiceValueKept) {
  struct Seen {
    std::optional<long long> usual, during, afterInner, after;
    int niceDuring = 0, niceAfter = 0;
  } seen;
  // A thread of its own, so that the test's thread keeps its settings.
  std::thread([&] {
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5), 0);
    seen.usual = threadSlice();
    {
      const ThroughputWork work;
      seen.during = threadSlice();
      seen.niceDuring = threadNice();
      // A stage that takes one of its own inside the caller's leaves the caller's slice.
      { const ThroughputWork inner; }
      seen.afterInner = threadSlice();
    }
    seen.after = threadSlice();
    seen.niceAfter = threadNice();
  }).join();

  EXPECT_EQ(seen.niceDuring, 5);
  EXPECT_EQ(seen.niceAfter, 5);
  if (!seen.usual || seen.during == seen.usual) GTEST_SKIP() << "this kernel gives every ordinary thread one slice";
  EXPECT_GT(*seen.during, *seen.usual);
  EXPECT_EQ(seen.afterInner, seen.during);
  EXPECT_EQ(seen.after, seen.usual);
}

}  // namespace
}  // namespace vrel
