#include "engine/settings/screen_layout.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScreenLayout, Validity) {
  struct Case {
    std::string name;
    ScreenLayout layout;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"smallest local, largest remote", {0, 0.25, 4}, true},
      {"offset at the lower bound", {-64, 1, 1}, true},
      {"offset at the upper bound", {64, 1, 1}, true},
      {"local below 0.25", {0, 0.24, 1}, false},
      {"remote above 4", {0, 1, 4.01}, false},
      {"offset beyond 64", {64.5, 1, 1}, false},
      {"NaN offset", {kNaN, 1, 1}, false},
      {"NaN local scale", {0, kNaN, 1}, false},
      {"NaN remote scale", {0, 1, kNaN}, false},
      {"infinite offset", {-kInf, 1, 1}, false},
      {"infinite local scale", {0, kInf, 1}, false},
      {"infinite remote scale", {0, 1, kInf}, false},
      {"zero scale", {0, 0, 1}, false},
      {"negative scale", {0, 1, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.layout.valid(), c.valid);
  }
}

TEST(ScreenLayout, EdgeMappings) {
  struct Case {
    std::string name;
    ScreenLayout layout;
    double remoteStart;
    double sourceY;
    std::optional<double> entered;
    double targetY;
    double returned;
  };
  const std::vector<Case> cases = {
      {"same screens", {0, 1, 1}, 0, 0.3, 0.3, 0.3, 0.3},
      {"beside the smaller screen", {0.25, 1, 0.5}, 0.5, 0.4, std::nullopt, 0.5, 0.75},
      {"onto the smaller screen", {0.25, 1, 0.5}, 0.5, 0.75, 0.5, 0, 0.5},
      {"within the tolerance", {0, 1, 0.5}, 0.25, 0.2499999999, 0, 1, 0.75},
      {"just outside the tolerance", {0, 1, 0.5}, 0.25, 0.249, std::nullopt, 0, 0.25},
      {"far end of the smaller screen", {0, 1, 0.5}, 0.25, 0.75, 1, 0.5, 0.5},
      {"larger screen held at our start", {0, 1, 2}, -0.5, 0, 0.25, 0, 0},
      {"larger screen held at our end", {0, 1, 2}, -0.5, 1, 0.75, 1, 1},
      {"positions outside 0..1 are clamped", {0, 1, 1}, 0, 1.5, 1, -3, 0},
      {"NaN position counts as 0", {0, 1, 1}, 0, kNaN, 0, kNaN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.layout.remoteStart(), c.remoteStart);
    const std::optional<double> entered = c.layout.mapSourceEdgePosition(c.sourceY);
    ASSERT_EQ(entered.has_value(), c.entered.has_value());
    if (entered) {
      EXPECT_NEAR(*entered, *c.entered, 1e-12);
    }
    EXPECT_NEAR(c.layout.mapTargetEdgePosition(c.targetY), c.returned, 1e-12);
  }
}

TEST(ScreenLayout, ReversedSeesTheSameArrangementFromTheOtherSide) {
  const ScreenLayout layout{0.25, 1, 0.5};
  EXPECT_EQ(layout.reversed(), (ScreenLayout{-0.5, 0.5, 1}));
  for (const ScreenLayout& l : {layout, ScreenLayout{0.3, 2, 0.75}, ScreenLayout{-1.5, 0.5, 3}}) {
    EXPECT_DOUBLE_EQ(l.reversed().remoteStart(), -l.remoteStart());
    // Crossing at a point of the shared span and crossing back from the other side lands
    // where the pointer started.
    const double y = l.mapTargetEdgePosition(0.5);
    const std::optional<double> there = l.mapSourceEdgePosition(y);
    ASSERT_TRUE(there.has_value());
    const std::optional<double> back = l.reversed().mapSourceEdgePosition(*there);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, y, 1e-12);
  }
}

TEST(ScreenLayout, FromConfigurationUnchanged) {
  store::Configuration c;
  c.ScreenOffset = -2.5;
  c.ScreenLocalScale = 3;
  c.ScreenRemoteScale = 0.5;
  EXPECT_EQ(layoutFromConfiguration(c), (ScreenLayout{-2.5, 3, 0.5}));
}

TEST(ScreenLayout, Clamp01) {
  const std::vector<std::pair<double, double>> cases = {
      {-0.1, 0}, {kNaN, 0}, {-kInf, 0}, {0, 0}, {0.5, 0.5}, {1, 1}, {1.0001, 1}, {kInf, 1}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(clamp01(in), out);
  }
}

TEST(ScaleMovement, RoundsAwayFromZeroWithinTheBounds) {
  struct Case {
    std::string name;
    int32_t dx, dy;
    double scale;
    int32_t wantX, wantY;
  };
  const std::vector<Case> cases = {
      {"1.5 rounds up", 1, -1, 1.5, 2, -2},
      {"4.5 rounds away from zero", 3, -3, 1.5, 5, -5},
      {"just below a half", 1, -1, 1.49, 1, -1},
      {"scale 0 counts as 1", 7, -9, 0, 7, -9},
      {"negative scale counts as 1", 7, -9, -2, 7, -9},
      {"NaN scale counts as 1", 7, -9, kNaN, 7, -9},
      {"upper bound is 32768", 30000, 16384, 2, 32768, 32768},
      {"lower bound is -32768", -30000, -16385, 2, -32768, -32768},
      {"huge motion held", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1, 32768,
       -32768},
      {"infinite scale held, zero stays zero", 1, 0, kInf, 32768, 0},
      {"slowing down", 10, -10, 0.25, 3, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaleMovement(c.dx, c.dy, c.scale), std::make_pair(c.wantX, c.wantY));
  }
}

TEST(ClampMovement, HoldsToThe32BitRange) {
  EXPECT_EQ(clampMovement(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(clampMovement(-(int64_t{1} << 40)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(clampMovement(-5), -5);
}

adapter::Event move(int32_t dx, int32_t dy, int tick) {
  adapter::Event e;
  e.Type = "move";
  e.DX = dx;
  e.DY = dy;
  e.OccurredAt.mono = MonoTime(std::chrono::milliseconds(tick));
  return e;
}

TEST(CoalesceSourceMove, StopsAtTheFirstOtherEventAndHandsItBack) {
  adapter::EventQueue queue(16);
  ASSERT_TRUE(queue.trySend(move(1, 1, 2)));
  ASSERT_TRUE(queue.trySend(move(2, 2, 3)));
  adapter::Event key;
  key.Type = "key";
  key.KeyUsage = 4;
  key.Down = true;
  ASSERT_TRUE(queue.trySend(key));
  ASSERT_TRUE(queue.trySend(move(9, 9, 5)));

  adapter::Event first = move(3, 4, 1);
  first.Edge = "right";
  const CoalescedEvent merged = coalesceSourceMove(queue, first);
  EXPECT_EQ(merged.Event.Type, "move");
  EXPECT_EQ(merged.Event.DX, 6);
  EXPECT_EQ(merged.Event.DY, 7);
  EXPECT_EQ(merged.Event.OccurredAt, move(0, 0, 3).OccurredAt);
  EXPECT_EQ(merged.Event.Edge, "right");  // the first event's other fields stay
  ASSERT_TRUE(merged.Pending.has_value());
  EXPECT_EQ(merged.Pending->Type, "key");
  EXPECT_EQ(merged.Pending->KeyUsage, 4);
  EXPECT_TRUE(merged.Open);
  // The key is out of the queue; the move behind it waits its turn.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.tryReceive()->DX, 9);
}

TEST(CoalesceSourceMove, MergesAtMost128Moves) {
  adapter::EventQueue queue(adapter::kSourceQueueCapacity);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(queue.trySend(move(1, -1, i + 2)));
  const CoalescedEvent merged = coalesceSourceMove(queue, move(1, -1, 1));
  EXPECT_EQ(merged.Event.DX, 128);
  EXPECT_EQ(merged.Event.DY, -128);
  EXPECT_EQ(merged.Event.OccurredAt, move(0, 0, 128).OccurredAt);
  EXPECT_FALSE(merged.Pending.has_value());
  EXPECT_TRUE(merged.Open);
  EXPECT_EQ(queue.size(), 73u);
}

TEST(CoalesceSourceMove, ReportsTheEndOfTheCapture) {
  struct Case {
    std::string name;
    std::vector<adapter::Event> queued;
    bool close;
    int32_t dx;
    bool open;
  };
  const std::vector<Case> cases = {
      {"closed after one more move", {move(5, 0, 2)}, true, 7, false},
      {"closed and empty", {}, true, 2, false},
      {"open and empty", {}, false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter::EventQueue queue(4);
    for (const adapter::Event& e : c.queued) ASSERT_TRUE(queue.trySend(e));
    if (c.close) queue.close();
    const CoalescedEvent merged = coalesceSourceMove(queue, move(2, 0, 1));
    EXPECT_EQ(merged.Event.DX, c.dx);
    EXPECT_EQ(merged.Open, c.open);
    EXPECT_FALSE(merged.Pending.has_value());
  }
}

TEST(CoalesceSourceMove, SumsBeyondTheRangeAreHeld) {
  adapter::EventQueue queue(4);
  const int32_t big = std::numeric_limits<int32_t>::max();
  ASSERT_TRUE(queue.trySend(move(big, -big, 2)));
  ASSERT_TRUE(queue.trySend(move(big, -big, 3)));
  const CoalescedEvent merged = coalesceSourceMove(queue, move(big, -big, 1));
  EXPECT_EQ(merged.Event.DX, big);
  EXPECT_EQ(merged.Event.DY, std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace vrel::engine
