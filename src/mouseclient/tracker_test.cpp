#include "mouseclient/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vrel::mouseclient {
namespace {

TEST(RemoteTracker, Creation) {
  struct Case {
    int32_t width, height;
    const char* edge;
    std::string want;
  };
  const Case cases[] = {
      {1920, 1080, "left", ""},
      {1, 1, "bottom", ""},
      {0, 1080, "left", "remote tracker requires positive screen dimensions"},
      {1920, -1, "left", "remote tracker requires positive screen dimensions"},
      {1920, 1080, "center", "remote tracker requires a valid return edge"},
      {1920, 1080, "", "remote tracker requires a valid return edge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    auto tracker = NewRemoteTracker(c.width, c.height, c.edge);
    if (c.want.empty()) {
      ASSERT_TRUE(tracker);
      EXPECT_FALSE(tracker->active());
      EXPECT_EQ(tracker->x(), 0);
      EXPECT_EQ(tracker->y(), 0);
    } else {
      ASSERT_FALSE(tracker);
      EXPECT_EQ(tracker.error().text(), c.want);
    }
  }
}

TEST(RemoteTracker, EnterPlacesThePointerOnTheReturnEdge) {
  struct Case {
    const char* edge;
    double normalized;
    int64_t x, y;
  };
  const Case cases[] = {
      {"left", 0.5, 0, 540},  // 0.5 × 1079 = 539.5, rounded away from zero
      {"right", 0.5, 1919, 540},
      {"top", 0.5, 960, 0},  // 0.5 × 1919 = 959.5
      {"bottom", 1, 1919, 1079},
      {"left", -3, 0, 0},
      {"left", 7, 0, 1079},
      {"top", NAN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.normalized));
    auto tracker = NewRemoteTracker(1920, 1080, c.edge).value();
    tracker.Enter(c.normalized);
    EXPECT_TRUE(tracker.active());
    EXPECT_EQ(tracker.x(), c.x);
    EXPECT_EQ(tracker.y(), c.y);
  }
}

TEST(RemoteTracker, LeavesOnlyThroughTheReturnEdgeWithNoButtonHeld) {
  auto tracker = NewRemoteTracker(1920, 1080, "left").value();
  tracker.Enter(0.5);
  EXPECT_EQ(tracker.Move(-1, 0, true), (TrackerMove{false, 0.5}));
  EXPECT_EQ(tracker.x(), 0);
  EXPECT_TRUE(tracker.active());
  EXPECT_EQ(tracker.Move(-1, 0, false), (TrackerMove{true, 540.0 / 1079.0}));
  EXPECT_FALSE(tracker.active());
  EXPECT_EQ(tracker.x(), 0);
  EXPECT_EQ(tracker.y(), 540);
  EXPECT_EQ(tracker.Move(-500, 0, false), (TrackerMove{false, 0.5})) << "inactive until the next Enter";
  tracker.Enter(0);
  EXPECT_EQ(tracker.Move(-1, -10, false), (TrackerMove{true, 0})) << "the leaving position is clamped";
}

TEST(RemoteTracker, MovesAreClampedToTheScreen) {
  struct Step {
    int32_t dx, dy;
    TrackerMove want;
    int64_t x, y;
  };
  struct Case {
    const char* edge;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // Pushing through the other edges never leaves.
      {"left", {{5000, 0, {}, 1919, 540}, {0, 5000, {}, 1919, 1079}, {0, -5000, {}, 1919, 0}}},
      // A move along the return edge that does not push through it stays.
      {"left", {{0, 100, {}, 0, 640}, {-1, 0, {true, 640.0 / 1079.0}, 0, 640}}},
      {"right", {{1, 0, {true, 540.0 / 1079.0}, 1919, 540}}},
      {"top", {{10, -1, {true, 970.0 / 1919.0}, 960, 0}}},
      {"bottom", {{-2000, 0, {}, 0, 1079}, {0, 2, {true, 0}, 0, 1079}}},
      // Going down along a bottom edge without pushing past it stays.
      {"bottom", {{0, -10, {}, 960, 1069}, {0, 10, {}, 960, 1079}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    auto tracker = NewRemoteTracker(1920, 1080, c.edge).value();
    tracker.Enter(0.5);
    for (const Step& s : c.steps) {
      EXPECT_EQ(tracker.Move(s.dx, s.dy, false), s.want);
      EXPECT_EQ(tracker.x(), s.x);
      EXPECT_EQ(tracker.y(), s.y);
    }
  }
}

TEST(RemoteTracker, SinglePixelEdgeLeavesAtZero) {
  auto tracker = NewRemoteTracker(10, 1, "right").value();
  tracker.Enter(0.9);
  EXPECT_EQ(tracker.y(), 0);
  EXPECT_EQ(tracker.Move(1, 0, false), (TrackerMove{true, 0}));
}

TEST(RemoteTracker, DeactivateStopsTracking) {
  auto tracker = NewRemoteTracker(100, 100, "left").value();
  tracker.Enter(0.5);
  tracker.Deactivate();
  EXPECT_FALSE(tracker.active());
  EXPECT_EQ(tracker.Move(-10, 0, false), (TrackerMove{false, 0.5}));
}

}  // namespace
}  // namespace vrel::mouseclient
