#include "engine/keyboard/keyboard_negotiation.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "mouseproto/frame.h"
#include "mouseproto/testing_frames.h"

namespace vrel::engine {
namespace {

using std::chrono::milliseconds;

// Heartbeats with the manual clock's time of each, failing from a given one on.
class Beats {
 public:
  Beats(const ManualClock& clock, size_t failFrom = SIZE_MAX) : clock_(clock), start_(clock.now()), failFrom_(failFrom) {}
  std::function<Result<void>()> fn() {
    return [this]() -> Result<void> {
      std::lock_guard lock(mu_);
      at_.push_back(std::chrono::duration_cast<milliseconds>(clock_.now() - start_));
      if (at_.size() > failFrom_) return Error("heartbeat write failed");
      return ok();
    };
  }
  std::vector<milliseconds> at() {
    std::lock_guard lock(mu_);
    return at_;
  }

 private:
  const ManualClock& clock_;
  const MonoTime start_;
  const size_t failFrom_;
  std::mutex mu_;
  std::vector<milliseconds> at_;
};

// Steps the clock once both the fetch and the heartbeat task wait on it.
void stepWhenBothWait(ManualClock& clock, Duration step) {
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (clock.pendingTimers() < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(clock.pendingTimers(), 2u);
  clock.advance(step);
}

TEST(KeyboardNegotiation, HeartbeatsEvery300msWhileTheFetchRuns) {
  ManualClock clock;
  const Context parent = Context::background(clock);
  Beats beats(clock);
  auto negotiation = std::async(std::launch::async, [&] {
    return negotiateKeyboardWithHeartbeat(parent, beats.fn(), [](const Context& ctx) { (void)ctx.sleep(1s); });
  });
  for (int i = 0; i < 3; ++i) stepWhenBothWait(clock, 300ms);
  stepWhenBothWait(clock, 100ms);
  ASSERT_EQ(negotiation.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(negotiation.get());
  EXPECT_EQ(beats.at(), (std::vector<milliseconds>{0ms, 300ms, 600ms, 900ms}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(KeyboardNegotiation, AFailedHeartbeatCancelsTheFetchAndIsReturned) {
  ManualClock clock;
  const Context parent = Context::background(clock);
  Beats beats(clock, 2);
  std::optional<Error> fetchEnded;
  auto negotiation = std::async(std::launch::async, [&] {
    return negotiateKeyboardWithHeartbeat(parent, beats.fn(), [&](const Context& ctx) {
      auto slept = ctx.sleep(10s);
      if (!slept) fetchEnded = slept.error();
    });
  });
  stepWhenBothWait(clock, 300ms);
  stepWhenBothWait(clock, 300ms);
  ASSERT_EQ(negotiation.wait_for(5s), std::future_status::ready);
  auto result = negotiation.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "heartbeat write failed");
  ASSERT_TRUE(fetchEnded);
  EXPECT_TRUE(fetchEnded->is(kCancelled));
  EXPECT_EQ(beats.at(), (std::vector<milliseconds>{0ms, 300ms, 600ms}));
  EXPECT_FALSE(parent.done());
}

TEST(KeyboardNegotiation, EndsOfTheParentAndOfTheFirstHeartbeat) {
  ManualClock clock;
  {
    SCOPED_TRACE("parent ended before");
    CancelSource parent(Context::background(clock));
    parent.cancel();
    Beats beats(clock);
    bool fetched = false;
    auto result = negotiateKeyboardWithHeartbeat(parent.context(), beats.fn(), [&](const Context&) { fetched = true; });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(kCancelled));
    EXPECT_TRUE(beats.at().empty());
    EXPECT_FALSE(fetched);
  }
  {
    SCOPED_TRACE("first heartbeat fails");
    Beats beats(clock, 0);
    bool fetched = false;
    auto result =
        negotiateKeyboardWithHeartbeat(Context::background(clock), beats.fn(), [&](const Context&) { fetched = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "heartbeat write failed");
    EXPECT_FALSE(fetched);
  }
  {
    SCOPED_TRACE("parent ends during the fetch");
    CancelSource parent(Context::background(clock));
    Beats beats(clock);
    auto result = negotiateKeyboardWithHeartbeat(parent.context(), beats.fn(), [&](const Context&) { parent.cancel(); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(kCancelled));
  }
  {
    SCOPED_TRACE("a fetch that fails at once is no failure");
    Beats beats(clock);
    EXPECT_TRUE(negotiateKeyboardWithHeartbeat(Context::background(clock), beats.fn(), [](const Context&) {}));
    EXPECT_EQ(beats.at(), std::vector<milliseconds>{0ms});
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
}

// The frames a notice sends, each completed with a visit's envelope and checked against the
// live input channel's rules.
class Frames {
 public:
  LiveSend fn() {
    return [this](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) -> Result<void> {
      if (failNext) {
        failNext = false;
        return Error::of(kClosed);
      }
      mouseproto::Message m = mouseproto::testing::validFrame(std::string(type));
      m.Cycle = 0;
      m.Down.reset();
      m.Text.clear();
      fill(m);
      TRY(mouseproto::EncodeLine(m));
      sent.push_back(m);
      return ok();
    };
  }
  std::vector<mouseproto::Message> sent;
  bool failNext = false;
};

struct Hold {
  uint64_t cycle;
  bool down;
  std::string text;
  bool operator==(const Hold&) const = default;
};

std::vector<Hold> holds(const std::vector<mouseproto::Message>& frames) {
  std::vector<Hold> out;
  for (const auto& m : frames) {
    EXPECT_EQ(m.Type, "keyboard_hold");
    out.push_back(Hold{m.Cycle, m.Down.value_or(false), m.Text});
  }
  return out;
}

TEST(KeyboardNotice, SendsWhenTheOwnerChangesAndRepeatsANamedOwnerOnceASecond) {
  ManualClock clock;
  KeyboardNotice notice(clock);
  Frames frames;
  struct Step {
    const char* name;
    Duration wait;
    uint64_t cycle;
    std::string owner;
    std::vector<Hold> after;  // every frame sent so far
  };
  const Hold bureau1{1, true, "Bureau"}, free1{1, false, ""}, bureau2{2, true, "Bureau"};
  const std::vector<Step> steps = {
      {"cycle 0 sends nothing", 0s, 0, "Bureau", {}},
      {"a new cycle without owner is only noted", 0s, 1, "", {}},
      {"the same empty owner again", 0s, 1, "", {}},
      {"an owner within the cycle", 0s, 1, "Bureau", {bureau1}},
      {"the same owner 999 ms later", 999ms, 1, "Bureau", {bureau1}},
      {"the same owner 1 s after it was sent", 1ms, 1, "Bureau", {bureau1, bureau1}},
      {"the owner lets go within the cycle", 0s, 1, "", {bureau1, bureau1, free1}},
      {"an empty owner is never repeated", 5s, 1, "", {bureau1, bureau1, free1}},
      {"a new cycle with an owner", 0s, 2, "Bureau", {bureau1, bureau1, free1, bureau2}},
      {"a new cycle without owner", 0s, 3, "", {bureau1, bureau1, free1, bureau2}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    clock.advance(s.wait);
    ASSERT_TRUE(notice.send(frames.fn(), s.cycle, s.owner));
    EXPECT_EQ(holds(frames.sent), s.after);
  }
}

TEST(KeyboardNotice, AFailedSendIsReturnedAndNotRemembered) {
  ManualClock clock;
  KeyboardNotice notice(clock);
  Frames frames;
  frames.failNext = true;
  auto failed = notice.send(frames.fn(), 4, "Bureau");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(kClosed));
  ASSERT_TRUE(notice.send(frames.fn(), 4, "Bureau"));
  EXPECT_EQ(holds(frames.sent), (std::vector<Hold>{{4, true, "Bureau"}}));
}

TEST(KeyboardNotice, OwnerCutTo256BytesOnACharacterBoundary) {
  const std::string e = "é";       // 2 bytes
  const std::string emoji = "😀";  // 4 bytes
  struct Case {
    const char* name;
    std::string owner;
    size_t bytes;
  };
  const std::vector<Case> cases = {
      {"300 ASCII bytes", std::string(300, 'a'), 256},
      {"exactly 256 bytes", std::string(254, 'a') + e, 256},
      {"byte 256 inside a two-byte character", std::string(255, 'a') + e, 255},
      {"byte 256 inside a four-byte character", std::string(254, 'a') + emoji, 254},
      {"an invalid byte ends the owner", "Bur\xff" "eau", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    KeyboardNotice notice(clock);
    Frames frames;
    ASSERT_TRUE(notice.send(frames.fn(), 1, c.owner));
    ASSERT_EQ(frames.sent.size(), 1u);
    EXPECT_EQ(frames.sent[0].Text, c.owner.substr(0, c.bytes));
    // The cut owner counts as the same owner afterwards.
    ASSERT_TRUE(notice.send(frames.fn(), 1, c.owner));
    EXPECT_EQ(frames.sent.size(), 1u);
  }
}

}  // namespace
}  // namespace vrel::engine
