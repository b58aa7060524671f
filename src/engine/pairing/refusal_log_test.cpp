#include "engine/pairing/refusal_log.h"

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

const MonoTime t0 = MonoTime{} + std::chrono::hours(1);
using Summaries = std::vector<std::pair<std::string, int>>;

TEST(RefusalLog, OneLinePerKindAndSecondWithTheCountOfTheOthers) {
  RefusalLog refusals;
  const auto first = refusals.note("inconnu", t0);
  EXPECT_TRUE(first.tellNow);
  EXPECT_FALSE(first.summariseAt);
  // A second kind is told at once as well.
  EXPECT_TRUE(refusals.note("non appairé", t0 + 10ms).tellNow);

  const auto counted = refusals.note("inconnu", t0 + 100ms);
  EXPECT_FALSE(counted.tellNow);
  EXPECT_EQ(counted.summariseAt, t0 + 1s);
  for (int i = 0; i < 40; ++i) {
    const auto more = refusals.note("inconnu", t0 + 200ms + i * 10ms);
    EXPECT_FALSE(more.tellNow);
    EXPECT_FALSE(more.summariseAt);
  }
  EXPECT_TRUE(refusals.takeSummaries(t0 + 999ms).empty());
  // One more after the second ended but before its summary was taken still counts in it.
  EXPECT_FALSE(refusals.note("inconnu", t0 + 1001ms).tellNow);
  EXPECT_EQ(refusals.takeSummaries(t0 + 1002ms), (Summaries{{"inconnu", 42}}));

  // Both kinds start afresh; a kind with nothing counted gives no summary.
  EXPECT_TRUE(refusals.note("inconnu", t0 + 1500ms).tellNow);
  EXPECT_TRUE(refusals.note("non appairé", t0 + 1500ms).tellNow);
  EXPECT_TRUE(refusals.takeSummaries(t0 + 3s).empty());
  EXPECT_EQ(refusalSummary("Canal réseau inconnu refusé", 12), "Canal réseau inconnu refusé (12 de plus en 1 s)");
}

}  // namespace
}  // namespace vrel::engine
