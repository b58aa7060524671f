#include <gtest/gtest.h>

#include <algorithm>

#include "adapter/crossing_test_support.h"
#include "clipboardroute/route.h"

namespace vrel::adapter {
namespace {

inline constexpr uint16_t kScanA = 0x1E;
inline constexpr uint16_t kScanB = 0x30;

size_t keyEventsSeen(win::Driver& driver) {
  size_t n = 0;
  for (const auto& seen : driver.localInput()) n += seen.message >= win::WM_KEYDOWN && seen.message <= win::WM_SYSKEYUP;
  return n;
}

class KeyboardRetention : public TwoComputers {
 protected:
  void crossRight() {
    placeA(1910, 500);
    push(20, 0);
    ASSERT_TRUE(mouseA->state().remoteActive);
  }
  bool retentionEnded() {
    for (const Event& e : events) {
      if (e.Type == "keyboard_retention" && !e.Down) return true;
    }
    return false;
  }
  KeyboardPointerSource& keep() { return *mouseA; }
};

TEST_F(KeyboardRetention, TypingJustBeforeACrossingKeepsTheKeyboardHereUntilTheGuardClears) {
  auto route = clipboardroute::Open(platformOf(*a).namedEvents, kProcessA);
  ASSERT_TRUE(route) << route.error().text();
  start("right");
  tap(kScanA);
  clock.advance(200ms);
  crossRight();
  EXPECT_TRUE(mouseA->state().localKeyboardRetained);
  EXPECT_TRUE(route->Local());
  auto notices = take("keyboard_retention");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].Down);
  const std::string line =
      "Frappe clavier retenue sur cet ordinateur (touches maintenues=false, copie reconnue=false, délai restant=550 "
      "ms).";
  EXPECT_TRUE(eventually([&] { return logA.count(line) == 1; }));
  auto lines = logA.take();
  auto notice = std::ranges::find(lines, line, &std::pair<std::string, std::string>::second);
  ASSERT_NE(notice, lines.end());
  EXPECT_EQ(notice->first, "typing_guard");

  // Keys typed now stay here; the notice that says so is not repeated within a second.
  driverA().clearLocalInput();
  clock.advance(100ms);
  tap(kScanB);
  MonoTime lastKey = clock.now();
  EXPECT_EQ(keyEventsSeen(driverA()), 2u);
  EXPECT_TRUE(take("key").empty());
  EXPECT_TRUE(take("keyboard_retention").empty());

  // The poller hands the keyboard over 750 ms after the last key.
  ASSERT_TRUE(advanceUntil([&] { return retentionEnded(); }));
  EXPECT_GE(clock.now() - lastKey, TypingGuardDelay);
  EXPECT_LT(clock.now() - lastKey, TypingGuardDelay + 100ms);
  EXPECT_FALSE(mouseA->state().localKeyboardRetained);
  EXPECT_FALSE(route->Local());
  events.clear();
  driverA().clearLocalInput();
  tap(kScanA);
  EXPECT_EQ(take("key").size(), 2u);
  EXPECT_EQ(keyEventsSeen(driverA()), 0u);
}

TEST_F(KeyboardRetention, ANewPressAfterTheGuardClearedEndsItAndGoesToThePeer) {
  start("right");
  tap(kScanA);
  crossRight();
  ASSERT_TRUE(mouseA->state().localKeyboardRetained);
  // The poller has not looked yet when the press comes.
  clock.advance(TypingGuardDelay);
  driverA().clearLocalInput();
  events.clear();
  tap(kScanB);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].Type, "keyboard_retention");
  EXPECT_FALSE(events[0].Down);
  auto keys = take("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].KeyUsage, 5);
  EXPECT_EQ(keyEventsSeen(driverA()), 0u);
}

TEST_F(KeyboardRetention, HeldKeysAndReleasesStayHere) {
  start("right");
  tap(kScanA);
  crossRight();
  driverA().clearLocalInput();
  key(kScanB, false, true);
  // A key held here keeps the keyboard here however long it is held, with a notice a second.
  clock.advance(1500ms);
  ASSERT_FALSE(advanceUntil([&] { return retentionEnded(); }, 1s));
  EXPECT_TRUE(mouseA->state().localKeyboardRetained);
  std::vector<MonoTime> notices;
  for (const Event& e : take("keyboard_retention")) {
    EXPECT_TRUE(e.Down);
    notices.push_back(e.OccurredAt.mono);
  }
  ASSERT_GE(notices.size(), 2u);  // the crossing's and at least one of the poller's
  for (size_t i = 1; i < notices.size(); ++i) EXPECT_GE(notices[i] - notices[i - 1], kTypingNoticeInterval);
  EXPECT_TRUE(eventually([&] {
    return logA.count("Frappe clavier retenue sur cet ordinateur (touches maintenues=true, copie reconnue=false, "
                      "délai restant=0 ms).") >= 1;
  }));

  key(kScanB, false, false);
  EXPECT_EQ(keyEventsSeen(driverA()), 2u);  // its press and its release, here
  EXPECT_TRUE(take("key").empty());
  ASSERT_TRUE(advanceUntil([&] { return retentionEnded(); }));
}

TEST_F(KeyboardRetention, ReturningThePointerEndsALocalRetention) {
  start("right");
  tap(kScanA);
  crossRight();
  events.clear();
  leaveB();
  ASSERT_TRUE(mouseA->ReturnLocal(0.5));
  relay();
  auto ends = take("keyboard_retention");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].Down);
  EXPECT_FALSE(mouseA->state().localKeyboardRetained);
  EXPECT_FALSE(mouseA->state().keyboardHooked);
}

TEST_F(KeyboardRetention, TheKeyboardStaysOnThePeerAfterThePointerCameHome) {
  start("right");
  crossRight();
  events.clear();
  key(kScanA, false, true);
  leaveB();
  ASSERT_TRUE(keep().ReturnPointerLocal("", 0.25, true));
  auto s = mouseA->state();
  EXPECT_FALSE(s.remoteActive);
  EXPECT_TRUE(s.remoteKeyboardRetained);
  EXPECT_TRUE(s.keyboardHooked);
  EXPECT_EQ(s.sourceEdge, "right");  // an empty edge keeps the current one
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1916, 270}));

  auto finished = keep().TryFinishKeyboardRetention();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);  // a key is still held on the peer
  driverA().clearLocalInput();
  key(kScanA, false, false);
  auto keys = take("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys[1].Down);
  EXPECT_EQ(keyEventsSeen(driverA()), 0u);
  EXPECT_FALSE(*keep().TryFinishKeyboardRetention());  // typed there just now

  clock.advance(TypingGuardDelay);
  EXPECT_TRUE(*keep().TryFinishKeyboardRetention());
  s = mouseA->state();
  EXPECT_FALSE(s.remoteKeyboardRetained);
  EXPECT_FALSE(s.keyboardHooked);
  tap(kScanA);
  EXPECT_TRUE(take("key").empty());
  EXPECT_EQ(keyEventsSeen(driverA()), 2u);
}

TEST_F(KeyboardRetention, FinishingWhileThePointerIsOnThePeerKeepsTheHook) {
  start("right");
  crossRight();
  leaveB();
  ASSERT_TRUE(keep().ReturnPointerLocal("top", 0, true));
  EXPECT_EQ(mouseA->state().sourceEdge, "top");
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{0, 3}));
  placeA(960, 10);
  push(0, -20);  // over again, at the top
  ASSERT_TRUE(mouseA->state().remoteActive);
  ASSERT_TRUE(keep().FinishKeyboardRetention());
  auto s = mouseA->state();
  EXPECT_FALSE(s.remoteKeyboardRetained);
  EXPECT_TRUE(s.keyboardHooked);
  events.clear();
  tap(kScanA);
  EXPECT_EQ(take("key").size(), 2u);
}

}  // namespace
}  // namespace vrel::adapter
