#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>

#include "adapter/crossing_test_support.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

inline constexpr const char* kHookUnavailable = "Activation du hook clavier distant impossible";

bool sawMotion(win::Driver& driver) {
  for (const auto& seen : driver.localInput()) {
    if (seen.message == win::WM_MOUSEMOVE) return true;
  }
  return false;
}

using Crossing = TwoComputers;

TEST_F(Crossing, ThePointerGoesOverAndComesBackAtTheMatchingFraction) {
  start("right");
  placeA(1900, 270);
  driverA().clearLocalInput();
  push(30, 0);

  auto enter = take("enter");
  ASSERT_EQ(enter.size(), 1u);
  EXPECT_EQ(enter[0].Edge, "right");
  EXPECT_DOUBLE_EQ(enter[0].Y, 270.0 / 1079);
  EXPECT_EQ(enter[0].DX, 30);
  EXPECT_EQ(enter[0].DY, 0);
  EXPECT_EQ(enter[0].OccurredAt.mono, clock.now());
  auto s = mouseA->state();
  EXPECT_TRUE(s.remoteActive);
  EXPECT_TRUE(s.keyboardHooked);
  EXPECT_TRUE(eventually([&] { return driverA().cursorHidden(); }));
  // B's pointer came in at its left edge at the same height and went on with the step.
  EXPECT_EQ(mouseB->state().targetPosition, (winPoint{32, 256}));

  // While the pointer is on B, A's cursor stays parked and A's system sees no motion.
  push(-10, 5);
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1900, 270}));
  EXPECT_FALSE(sawMotion(driverA()));
  EXPECT_EQ(mouseB->state().targetPosition, (winPoint{22, 261}));

  // Pushing out through B's left edge brings the pointer home 3 px inside A's right edge.
  push(-30, 0);
  EXPECT_FALSE(onB);
  s = mouseA->state();
  EXPECT_FALSE(s.remoteActive);
  EXPECT_FALSE(s.keyboardHooked);
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1916, 275}));
  EXPECT_TRUE(eventually([&] { return !driverA().cursorHidden(); }));
  // The crossing step went with "enter" only: Raw Input's motion of the same push is not sent again.
  auto moves = take("move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(std::make_pair(moves[0].DX, moves[0].DY), std::make_pair(-10, 5));
  EXPECT_EQ(std::make_pair(moves[1].DX, moves[1].DY), std::make_pair(-30, 0));

  // Back home, motion is A's own again.
  push(-5, 0);
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1911, 275}));
  EXPECT_TRUE(take("move").empty());
}

TEST_F(Crossing, TheWarpEchoIsNotMotionButALaterMoveOntoTheReturnPointIs) {
  start("right");
  placeA(1900, 270);
  push(30, 0);
  ASSERT_TRUE(onB);
  // The warp home reaches the hook as a move of its own, 14 px back from where the pointer
  // crossed, with no counts behind it.
  leaveB();
  ASSERT_TRUE(mouseA->ReturnLocal(0.25));
  relay();
  ASSERT_EQ(driverA().cursorPos(), (win::POINT{1916, 270}));
  EXPECT_EQ(mouseA->state().last, (winPoint{1916, 270}));

  clock.advance(30ms);
  push(0, 0);  // closes the window of the crossing, which had no raw motion
  driverA().setMouseSpeed(20);
  push(-3, 0);
  push(3, 0);  // back onto the return point: motion like any other now
  clock.advance(30ms);
  push(0, 0);
  // 12 px of cursor for 6 counts; had the echo been taken for motion, or this move for the
  // echo, the gain would not have moved to 2.
  EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, 0.75 * 1 + 0.25 * 2);
  EXPECT_TRUE(take("move").empty());
}

TEST_F(Crossing, SourceFeelFollowsTheCursorAndScalesTheMoves) {
  start("right");
  placeA(900, 500);
  // One calibration window: a motionless move opens it, the next one after 30 ms closes it.
  auto window = [&](const std::function<void()>& motion) {
    clock.advance(30ms);
    push(0, 0);
    motion();
    clock.advance(30ms);
    push(0, 0);
  };
  double gain = 1;
  driverA().setMouseSpeed(20);  // the cursor now goes twice as far as the device counts
  window([&] { push(10, 0); });
  EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, gain = 0.75 * gain + 0.25 * 2);
  window([&] { push(-6, 8); });
  EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, gain = 0.75 * gain + 0.25 * 2);

  driverA().setMouseSpeed(10);
  window([&] { push(1, 0); });  // below 2 counts
  EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, gain);
  window([&] {
    push(2, 0);
    ASSERT_TRUE(driverA().moveTo(940, 500));  // an absolute device: pixels without counts
  });
  EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, gain = 0.75 * gain + 0.25 * 1);  // the placement is left out

  placeA(1910, 500);
  push(20, 0);
  ASSERT_TRUE(onB);
  events.clear();
  push(1, -2);
  auto moves = take("move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].DX, static_cast<int32_t>(std::round(gain)));
  EXPECT_EQ(moves[0].DY, static_cast<int32_t>(std::round(-2 * gain)));
  const std::string feel = fmt::format("Source Feel Windows actif (gain {:.2f})", gain);
  EXPECT_TRUE(eventually([&] { return logA.count(feel) == 1; }));
}

// The cursor placed by a program or by an absolute device (a tablet, a remote desktop), then
// moved on by the mouse within the same window: only the mouse's motion measures the feel, and
// the peer's pointer goes as far as the mouse does.
TEST_F(Crossing, APlacementOfTheCursorIsNoMotion) {
  start("right");
  placeA(900, 500);
  const std::vector<std::pair<std::string, std::function<bool()>>> placements = {
      {"a program", [&] { return a->setCursorPos(1300, 700).has_value(); }},
      {"an absolute device", [&] { return driverA().moveTo(1300, 700).has_value(); }},
  };
  for (const auto& [by, place] : placements) {
    SCOPED_TRACE(by);
    clock.advance(30ms);
    push(0, 0);
    ASSERT_TRUE(place());
    push(30, 10);
    push(30, 10);
    clock.advance(30ms);
    push(0, 0);
    EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, 1);
  }

  placeA(1910, 500);
  push(20, 0);
  ASSERT_TRUE(onB);
  events.clear();
  push(300, 100);
  auto moves = take("move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(std::make_pair(moves[0].DX, moves[0].DY), std::make_pair(300, 100));
  EXPECT_TRUE(eventually([&] { return logA.count("Source Feel Windows actif (gain 1.00)") == 1; }));
}

// Starting from a pointer speed of 5, a gain of 0.5.
class SlowPointerCrossing : public TwoComputers {
 protected:
  win::UINT speedA() const override { return 5; }
};

TEST_F(SlowPointerCrossing, OneWindowMovesTheGainAQuarterAtMostAndTheNextOnesFollow) {
  start("right");
  placeA(900, 500);
  driverA().setMouseSpeed(20);  // now 2 px a count: four times the gain
  double gain = 0.5;
  for (int window = 0; window < 12; ++window) {
    SCOPED_TRACE(window);
    clock.advance(30ms);
    push(0, 0);
    push(window % 2 == 0 ? 20 : -20, 0);
    clock.advance(30ms);
    push(0, 0);
    gain = 0.75 * gain + 0.25 * std::min(2.0, 2 * gain);
    EXPECT_DOUBLE_EQ(mouseA->state().sourceGain, gain);
  }
  EXPECT_GT(gain, 1.6);
}

TEST_F(Crossing, SourceFeelCountsEachMoveInOneWindowOnly) {
  start("right");
  placeA(900, 500);
  clock.advance(30ms);
  push(0, 0);  // closes the window that saw the cursor placed
  driverA().setMouseSpeed(20);  // every move: 10 counts, 20 px
  // A steady motion whose windows run out between two moves: the move that comes after a
  // window's end belongs to the next window, pixels and counts alike, so every window's ratio
  // is exactly 2 and the gain closes in on 2 without passing it.
  double expected = 1;
  for (int i = 0; i < 40; ++i) {
    clock.advance(10ms);
    const double before = mouseA->state().sourceGain;
    push(i % 2 == 0 ? 10 : -10, 0);
    const double after = mouseA->state().sourceGain;
    if (after != before) expected = 0.75 * expected + 0.25 * 2;
    EXPECT_DOUBLE_EQ(after, expected) << "move " << i;
  }
  EXPECT_GT(expected, 1.9);
}

TEST_F(Crossing, SourceFeelIsLoggedAtMostEveryTenSeconds) {
  start("right");
  auto crossAndReturn = [&] {
    placeA(1910, 500);
    push(20, 0);
    ASSERT_TRUE(onB);
    push(-100, 0);
    ASSERT_FALSE(onB);
  };
  const std::string feel = "Source Feel Windows actif (gain 1.00)";
  crossAndReturn();
  clock.advance(9s);
  crossAndReturn();
  ASSERT_TRUE(eventually([&] { return logA.count(feel) == 1; }));
  clock.advance(1s);
  crossAndReturn();
  EXPECT_TRUE(eventually([&] { return logA.count(feel) == 2; }));
}

TEST_F(Crossing, AHeldButtonNeverCrosses) {
  start("right");
  placeA(1915, 500);
  ASSERT_TRUE(driverA().button(win::MouseButton::kLeft, true));
  push(10, 0);
  push(-3, 0);
  push(10, 0);
  EXPECT_FALSE(mouseA->state().remoteActive);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1919, 500}));

  ASSERT_TRUE(driverA().button(win::MouseButton::kLeft, false));
  push(-5, 0);
  push(10, 0);
  EXPECT_TRUE(mouseA->state().remoteActive);
  EXPECT_EQ(take("enter").size(), 1u);
}

TEST_F(Crossing, AllEdgesCrossWhereThePointerLeaves) {
  struct Case {
    const char* name;
    win::POINT from;
    int dx, dy;
    const char* edge;
    double y;
  } cases[] = {
      {"up through the top", {960, 4}, 0, -10, "top", 960.0 / 1919},
      {"the top-left corner crosses at the left", {4, 4}, -10, -10, "left", 0},
      {"the bottom-right corner crosses at the right", {1915, 1075}, 10, 10, "right", 1},
      {"down through the bottom", {4, 1070}, 0, 20, "bottom", 4.0 / 1919},
  };
  start("all");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    placeA(c.from.x, c.from.y);
    push(c.dx, c.dy);
    auto enter = take("enter");
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0].Edge, c.edge);
    EXPECT_DOUBLE_EQ(enter[0].Y, c.y);
    EXPECT_EQ(mouseA->state().sourceEdge, c.edge);
    leaveB();
    ASSERT_TRUE(mouseA->ReturnLocal(0.5));
    events.clear();
  }
}

TEST_F(Crossing, WithoutTheKeyboardHookThePointerStaysHere) {
  start("right");
  tap(0x1E);  // typing just now: a crossing would keep the keyboard here with a notice
  a->failCall("SetWindowsHookExW", win::ERROR_NOT_ENOUGH_MEMORY, 0);
  placeA(1910, 500);
  push(20, 0);
  push(-5, 0);
  push(20, 0);
  auto s = mouseA->state();
  EXPECT_FALSE(s.remoteActive);
  EXPECT_FALSE(s.localKeyboardRetained);
  EXPECT_FALSE(s.keyboardHooked);
  EXPECT_TRUE(events.empty());  // neither "enter" nor a typing notice
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1919, 500}));
  EXPECT_FALSE(driverA().cursorHidden());
  ASSERT_TRUE(eventually([&] { return logA.count(kHookUnavailable) == 1; }));

  // Retried at every push; said again only after 10 s.
  clock.advance(9s);
  push(-5, 0);
  push(20, 0);
  clock.advance(1s);
  push(-5, 0);
  push(20, 0);
  EXPECT_TRUE(eventually([&] { return logA.count(kHookUnavailable) == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(logA.count(kHookUnavailable), 2u);

  a->clearFailures();
  push(-5, 0);
  push(20, 0);
  EXPECT_TRUE(mouseA->state().remoteActive);
  EXPECT_EQ(take("enter").size(), 1u);
}

TEST_F(Crossing, ReturnEdgesAndTheirRefusals) {
  EXPECT_EQ(mouseB->SetReturnEdge("middle").error().text(), R"(invalid return edge "middle")");
  EXPECT_EQ(mouseB->SetReturnEdge("Top\n").error().text(), R"(invalid return edge "Top\n")");
  EXPECT_EQ(mouseB->state().returnEdge, "left");
  ASSERT_TRUE(mouseB->SetReturnEdge("bottom"));
  EXPECT_EQ(mouseB->state().returnEdge, "bottom");

  start("right");
  EXPECT_EQ(mouseA->ReturnLocalAt("all", 0.5).error().text(), "invalid local edge");
  EXPECT_EQ(mouseA->state().sourceEdge, "right");
  ASSERT_TRUE(mouseA->ReturnLocalAt("top", 1));
  EXPECT_EQ(mouseA->state().sourceEdge, "top");
  EXPECT_EQ(driverA().cursorPos(), (win::POINT{1919, 3}));

  // The state is local before the cursor is placed; a failed placement is the result.
  placeA(1910, 500);
  ASSERT_TRUE(mouseA->ReturnLocalAt("right", 0.5));
  push(20, 0);
  ASSERT_TRUE(mouseA->state().remoteActive);
  a->failCall("SetCursorPos", win::ERROR_ACCESS_DENIED);
  auto failed = mouseA->ReturnLocal(0.5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "SetCursorPos failed: " + win::systemError(win::ERROR_ACCESS_DENIED).text());
  EXPECT_FALSE(mouseA->state().remoteActive);
  EXPECT_FALSE(mouseA->state().keyboardHooked);
}

TEST_F(Crossing, ResumePointerPutsTheInjectedPointerBackOnTheReturnEdge) {
  ASSERT_TRUE(mouseB->SetReturnEdge("top"));
  ASSERT_TRUE(mouseB->ResumePointer(0.5));
  EXPECT_EQ(driverB().cursorPos(), (win::POINT{640, 2}));
  EXPECT_EQ(mouseB->state().targetPosition, (winPoint{640, 2}));

  b->failCall("SetCursorPos", win::ERROR_ACCESS_DENIED);
  auto failed = mouseB->ResumePointer(1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "SetCursorPos failed: " + win::systemError(win::ERROR_ACCESS_DENIED).text());
  EXPECT_EQ(mouseB->state().targetPosition, (winPoint{640, 2}));
}

}  // namespace
}  // namespace vrel::adapter
