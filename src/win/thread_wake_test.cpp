#include "win/thread_wake.h"

#include <gtest/gtest.h>

#include <thread>

namespace vrel::win {
namespace {

using namespace std::chrono_literals;

// Each hand-over is made between the waiter's look at the state and its sleep as often as the
// scheduler allows; a notification lost there would leave the waiter asleep until the bound.
TEST(ThreadWake, NoHandOverIsLostBetweenTheLookAndTheSleep) {
  constexpr int kHandOvers = 20'000;
  std::mutex mu;
  ThreadWake wake;
  ThreadWake consumed;
  bool ready = false;
  int taken = 0;
  std::thread waiter([&] {
    std::unique_lock lock(mu);
    for (int i = 0; i < kHandOvers; ++i) {
      // Bounded so that a lost notification fails the test instead of hanging it.
      if (!wake.wait_for(lock, 30s, [&] { return ready; })) return;
      ready = false;
      ++taken;
      lock.unlock();
      consumed.notify_one();
      lock.lock();
    }
  });
  std::unique_lock lock(mu);
  for (int i = 0; i < kHandOvers; ++i) {
    ready = true;
    lock.unlock();
    wake.notify_one();
    lock.lock();
    if (!consumed.wait_for(lock, 30s, [&] { return !ready; })) break;
  }
  lock.unlock();
  waiter.join();
  EXPECT_EQ(taken, kHandOvers);
}

TEST(ThreadWake, WaitForEndsAtItsTimeOutWithThePredicatesAnswer) {
  std::mutex mu;
  ThreadWake wake;
  std::unique_lock lock(mu);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(wake.wait_for(lock, 20ms, [] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 20ms);
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_TRUE(wake.wait_for(lock, 0ms, [] { return true; }));
}

}  // namespace
}  // namespace vrel::win
