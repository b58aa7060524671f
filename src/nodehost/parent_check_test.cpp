#include "nodehost/parent_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vrel::nodehost {
namespace {

using namespace std::chrono_literals;

// Waits in real time for `done`, for what the watcher's thread does after a manual step.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

struct ParentCheck : ::testing::Test {
  ManualClock clock;
  CancelSource stop{Context::background(clock)};
  std::atomic<int64_t> parent{4242};
  std::atomic<int> reads{0};
  std::atomic<int> changed{0};
  std::jthread watcher;

  void start(int64_t expected) {
    watcher = std::jthread([this, expected] {
      watchParent(
          stop.context(), expected,
          [this] {
            ++reads;
            return parent.load();
          },
          [this] { ++changed; });
    });
    ASSERT_TRUE(eventually([&] { return clock.pendingTimers() == 1; }));
  }
  void step(Duration d) {
    clock.advance(d);
  }
};

TEST_F(ParentCheck, ComparesEveryIntervalFromOneIntervalAfterTheStart) {
  start(4242);
  step(kParentCheckInterval - 1ms);
  EXPECT_EQ(reads, 0);
  step(1ms);
  ASSERT_TRUE(eventually([&] { return reads == 1 && clock.pendingTimers() == 1; }));
  step(kParentCheckInterval);
  ASSERT_TRUE(eventually([&] { return reads == 2 && clock.pendingTimers() == 1; }));
  EXPECT_EQ(changed, 0);

  parent = 1;  // the user interface is gone
  step(kParentCheckInterval);
  watcher.join();
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(changed, 1);
}

TEST_F(ParentCheck, AnUnreadableParentCountsAsChanged) {
  parent = -1;
  start(4242);
  step(kParentCheckInterval);
  watcher.join();
  EXPECT_EQ(changed, 1);
}

TEST_F(ParentCheck, TheStopEndsTheCheckWithoutAChange) {
  start(4242);
  stop.cancel();
  watcher.join();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace vrel::nodehost
