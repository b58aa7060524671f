#include "engine/core/lock_order.h"

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

#ifdef VREL_LOCK_CHECKS

TEST(LockOrder, LocksTakenInOrderPass) {
  RankedMutex configuration(LockRank::kConfiguration), session(LockRank::kSession), emit(LockRank::kEmit);
  std::lock_guard a(configuration);
  std::unique_lock b(session);
  std::lock_guard c(emit);
  b.unlock();  // released before the emit lock: allowed
}

TEST(LockOrder, ReleasedLockNoLongerCounts) {
  RankedMutex session(LockRank::kSession), group(LockRank::kGroup);
  { std::lock_guard s(session); }
  std::lock_guard g(group);
  std::lock_guard s(session);
}

TEST(LockOrderDeathTest, LowerRankUnderHigherAborts) {
  struct Case {
    LockRank held, taken;
    const char* message;
  };
  const Case cases[] = {
      {LockRank::kSession, LockRank::kGroup, "taking the group lock while holding the session lock"},
      {LockRank::kEmit, LockRank::kSession, "taking the session lock while holding the emit lock"},
      {LockRank::kOutput, LockRank::kEmit, "taking the emit lock while holding the output lock"},
      {LockRank::kSession, LockRank::kSession, "taking the session lock while holding the session lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto takeBoth = [&] {
      RankedMutex held(c.held);
      RankedMutex taken(c.taken);
      std::lock_guard a(held);
      std::lock_guard b(taken);
    };
    EXPECT_DEATH(takeBoth(), c.message);
  }
}

#else
TEST(LockOrder, ChecksAreOffInRelease) { GTEST_SKIP() << "lock checks run in every build but Release"; }
#endif

}  // namespace
}  // namespace vrel::engine
