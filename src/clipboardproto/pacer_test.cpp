#include "clipboardproto/pacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "clipboardproto/channel_testing.h"

namespace vrel::clipboardproto {
namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr auto kBlock = static_cast<std::int64_t>(chunkSize);

// Drives one pacer on a manual clock and measures, on that clock, how long each wait sleeps.
class PacerDriver {
 public:
  explicit PacerDriver(const BulkOptions& options) : pacer_(options, clock_) {}

  // Runs one wait; returns once it has returned, or once it sleeps with its timer set.
  std::future<Result<void>> start(std::int64_t bytes) {
    auto result = std::async(std::launch::async, [this, bytes] { return pacer_.wait(cancel_.context(), bytes); });
    const auto bound = std::chrono::steady_clock::now() + testing::kHangBound;
    while (result.wait_for(1ms) != std::future_status::ready && clock_.pendingTimers() == 0) {
      if (std::chrono::steady_clock::now() > bound) ADD_FAILURE() << "the wait neither returned nor slept";
    }
    return result;
  }

  // The time one wait slept, to the millisecond above; the clock moves on by that much.
  Duration sleepOf(std::int64_t bytes) {
    auto result = start(bytes);
    Duration slept{};
    while (clock_.pendingTimers() > 0) {
      clock_.advance(1ms);
      slept += 1ms;
    }
    EXPECT_TRUE(result.get());
    return slept;
  }

  ManualClock& clock() { return clock_; }
  CancelSource& cancel() { return cancel_; }

 private:
  ManualClock clock_;
  CancelSource cancel_{Context::background(clock_)};
  BulkPacer pacer_;
};

TEST(BulkPacer, TheFirstBlockIsAlreadyPaced) {
  PacerDriver d(BulkOptions{.BytesPerSecond = kMiB});
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.sleepOf(kBlock), 250ms);
  }
}

TEST(BulkPacer, AnIdleSpellLeavesOneBlockOfCredit) {
  PacerDriver d(BulkOptions{.BytesPerSecond = kMiB});
  EXPECT_EQ(d.sleepOf(kBlock), 250ms);
  d.clock().advance(1s);
  EXPECT_EQ(d.sleepOf(kBlock), 0ms);
  EXPECT_EQ(d.sleepOf(kBlock), 250ms);
}

TEST(BulkPacer, SleepsOnlyWhenTwoMillisecondsAhead) {
  PacerDriver d(BulkOptions{.BytesPerSecond = 1000000});
  EXPECT_EQ(d.sleepOf(1500), 0ms);  // 1.5 ms ahead: carried over
  EXPECT_EQ(d.sleepOf(1500), 3ms);

  // At the default rate a block takes about 0.21 ms: nine pass, the tenth sleeps.
  PacerDriver fast(BulkOptions{});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fast.sleepOf(kBlock), 0ms);
  EXPECT_EQ(fast.sleepOf(kBlock), 3ms);
}

TEST(BulkPacer, TheLiveRateAppliesFromTheNextBlock) {
  std::atomic<std::int64_t> live = kMiB;
  PacerDriver d(BulkOptions{.BytesPerSecond = 4 * kMiB, .Rate = [&] { return live.load(); }});
  EXPECT_EQ(d.sleepOf(kBlock), 250ms);
  live = kMiB / 2;
  EXPECT_EQ(d.sleepOf(kBlock), 500ms);
  EXPECT_EQ(d.sleepOf(kBlock), 500ms);
  live = 0;  // no live rate: the fixed one
  EXPECT_EQ(d.sleepOf(kBlock), 63ms);
}

TEST(BulkPacer, EndsWithItsContext) {
  PacerDriver d(BulkOptions{.BytesPerSecond = kMiB});
  auto sleeping = d.start(kBlock);
  ASSERT_EQ(d.clock().pendingTimers(), 1u);
  d.cancel().cancel();
  ASSERT_EQ(sleeping.wait_for(testing::kHangBound), std::future_status::ready);
  auto r = sleeping.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(kCancelled));
  EXPECT_EQ(d.clock().pendingTimers(), 0u);

  auto after = d.start(kBlock).get();
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(kCancelled));
}

}  // namespace
}  // namespace vrel::clipboardproto
