#include "engine/group/group_link.h"

#include <condition_variable>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

// The frames a link sent, as type and cycle; sends fail once told to.
class SentFrames {
 public:
  LiveSend send() {
    return [this](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) -> Result<void> {
      mouseproto::Message m;
      if (fill) fill(m);
      std::lock_guard lock(mu_);
      if (failing_) return Error("connection reset");
      frames_.emplace_back(std::string(type), m.Cycle);
      cv_.notify_all();
      return ok();
    };
  }
  std::vector<std::pair<std::string, uint64_t>> waitFor(size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    return frames_;
  }
  void fail() {
    std::lock_guard lock(mu_);
    failing_ = true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, uint64_t>> frames_;
  bool failing_ = false;
};

// Waits until the heartbeat sleeps on the clock, so that moving it is seen.
bool awaitTimer(const ManualClock& clock) {
  for (int i = 0; i < 2000 && clock.pendingTimers() == 0; ++i) std::this_thread::sleep_for(5ms);
  return clock.pendingTimers() > 0;
}

class GroupHeartbeat : public ::testing::Test {
 protected:
  void TearDown() override {
    peer.context.cancel();
    if (beat.joinable()) beat.join();
  }
  void run() {
    beat = std::thread([this] { runGroupHeartbeat(peer, clock); });
  }

  ManualClock clock;
  SentFrames frames;
  GroupPeer peer{Context::background(), std::string(32, 'b'), "B", "windows", frames.send(), {}};
  std::thread beat;
};

TEST_F(GroupHeartbeat, EachBeatCarriesTheVisitOfThatMoment) {
  run();
  ASSERT_TRUE(awaitTimer(clock));
  clock.advance(299ms);
  EXPECT_EQ(clock.pendingTimers(), 1u) << "a beat before 300 ms";

  // No visit, a visit with its cycle, then none again after its "exit".
  const std::vector<uint64_t> visits = {0, 7, 0};
  Duration step = 1ms;
  for (size_t i = 0; i < visits.size(); ++i) {
    peer.cycle.store(visits[i]);
    ASSERT_TRUE(awaitTimer(clock));
    clock.advance(step);
    const auto sent = frames.waitFor(i + 1);
    ASSERT_EQ(sent.size(), i + 1);
    EXPECT_EQ(sent[i], std::pair(std::string("heartbeat"), visits[i])) << "beat " << i;
    step = kGroupHeartbeat;
  }
}

TEST_F(GroupHeartbeat, AFailedSendEndsTheLink) {
  run();
  frames.fail();
  ASSERT_TRUE(awaitTimer(clock));
  clock.advance(kGroupHeartbeat);
  beat.join();
  EXPECT_TRUE(peer.context.context().done());
}

TEST_F(GroupHeartbeat, TheEndOfTheLinkStopsTheBeats) {
  run();
  ASSERT_TRUE(awaitTimer(clock));
  peer.context.cancel();
  beat.join();
  clock.advance(kGroupHeartbeat * 3);
  EXPECT_TRUE(frames.waitFor(0).empty());
}

}  // namespace
}  // namespace vrel::engine
