// The editor's geometry on cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/screenlayout/screen_geometry.h"

namespace vrel::ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(ScreenGeometryTest, ScaleIsUsableWhateverTheStoredValue) {
  struct Case {
    double value, want;
  };
  for (const Case c : {Case{kNaN, 1}, Case{kInfinity, 1}, Case{-kInfinity, 1}, Case{0, 1}, Case{-2, 1},
                       Case{1e-300, 0.25}, Case{0.1, 0.25}, Case{0.25, 0.25}, Case{1.5, 1.5}, Case{4, 4}, Case{7, 4}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(screenScale(c.value), c.want);
  }
}

TEST(ScreenGeometryTest, TheOtherScreenLiesAgainstEachEdgeShiftedByTheOffsetTruncated) {
  const win::RECT local{10, 20, 110, 80};  // 100 × 60, centre (60, 50)
  struct Case {
    const char* edge;
    double offset;
    win::POINT want;
  };
  for (const Case c : {Case{"left", 0.25, {-10, 65}}, Case{"top", 0.25, {85, 10}}, Case{"bottom", 0.25, {85, 90}},
                       Case{"right", 0.25, {130, 65}}, Case{"diagonal", 0.25, {130, 65}},
                       Case{"left", -0.255, {-10, 35}}, Case{"top", -0.255, {35, 10}}}) {
    SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.offset));
    EXPECT_EQ(remoteScreenCenter(local, 41, 21, c.edge, c.offset), c.want);
  }
  EXPECT_EQ(rectAround({100, 50}, 41, 21), (win::RECT{80, 40, 121, 61})) << "the odd pixel right and below";
}

TEST(ScreenGeometryTest, RestingBoxesFillTheViewLessItsMarginsInTheSameProportionsAtEveryDpi) {
  struct Case {
    const char* name;
    ScreenArrangement arrangement;
    int32_t width, height;
    uint32_t dpi;
    ScreenRects want;
  };
  const Case cases[] = {
      // Units (-80,-50,80,50) and (80,-50,240,50); k = min(956/320, 215/100) = 2.15.
      {"equal boxes side by side", {"right", 0, 1, 1}, 1000, 300, 96, {{156, 42, 500, 257}, {500, 42, 844, 257}}},
      // Margins 66 and 128 at 144 DPI: k = min(1434/320, 322/100) = 3.22.
      {"the same at 144 DPI", {"right", 0, 1, 1}, 1500, 450, 144, {{234, 64, 750, 386}, {750, 64, 1265, 386}}},
      {"a font DPI of 0 counts as 96", {"right", 0, 1, 1}, 1000, 300, 0, {{156, 42, 500, 257}, {500, 42, 844, 257}}},
      // Units (-160,-100,160,100) and (120,-150,200,-100); k = min(956/360, 215/250) = 0.86.
      {"a small screen above a large one", {"top", 0.5, 2, 0.5}, 1000, 300, 96,
       {{345, 85, 620, 257}, {586, 42, 654, 85}}},
      // The margins take at most a third of the width and two thirds of the height: k = 20/320.
      {"a tiny view", {"right", 0, 1, 1}, 30, 20, 96, {{5, 6, 15, 13}, {15, 6, 25, 13}}},
      {"stored scales out of range drawn as sane ones", {"right", 0, kNaN, -3}, 1000, 300, 96,
       {{156, 42, 500, 257}, {500, 42, 844, 257}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenRects got = restingScreenRects(c.arrangement, c.width, c.height, c.dpi);
    EXPECT_EQ(got.local, c.want.local);
    EXPECT_EQ(got.remote, c.want.remote);
  }
  const ScreenRects empty = restingScreenRects({"right", 0, 1, 1}, 0, -5, 96);
  EXPECT_LE(empty.remote.right, 1) << "a view of no size counts as 1 × 1";
}

TEST(ScreenGeometryTest, DuringAnInteractionTheUnitStaysFrozenAndThisScreenGrowsAboutItsCentre) {
  const win::RECT reference{100, 50, 500, 300};  // centre (300, 175), 2.5 pixels per unit
  const ScreenArrangement a{"right", 0.2, 1.5, 0.5};
  const ScreenRects resized = interactionScreenRects(a, reference, 2.5, nullptr);
  EXPECT_EQ(resized.local, (win::RECT{0, -12, 600, 363}));
  EXPECT_EQ(resized.remote, (win::RECT{600, 188, 800, 313})) << "centre (700, 175 + 75)";

  const win::POINT dragged{700, 100};
  const ScreenRects moved = interactionScreenRects(a, reference, 2.5, &dragged);
  EXPECT_EQ(moved.local, resized.local);
  EXPECT_EQ(moved.remote, (win::RECT{600, 38, 800, 163})) << "around the dragged centre";
}

TEST(ScreenGeometryTest, TheEdgeFollowsTheNormalisedDistances) {
  // Both boxes 160 × 100: distances in units of 160 across and 100 up or down from (80, 50).
  const ScreenRects rects{{0, 0, 160, 100}, {500, 500, 660, 600}};
  struct Case {
    win::POINT center;
    const char* want;
  };
  for (const Case c : {Case{{80, -60}, "top"}, Case{{230, -50}, "top"}, Case{{250, 150}, "right"},
                       Case{{-80, 150}, "left"}, Case{{80, 151}, "bottom"}, Case{{80, 50}, "right"}}) {
    SCOPED_TRACE(std::to_string(c.center.x) + "," + std::to_string(c.center.y));
    EXPECT_EQ(screenLayoutEdge(rects, c.center), c.want);
  }
}

TEST(ScreenGeometryTest, ADraggedScreenSnapsKeepsFourPixelsInCommonAndItsOffsetStaysWithinFour) {
  const ScreenRects equal{{0, 0, 160, 100}, {160, 0, 320, 100}};  // half sizes 80 and 50
  struct Case {
    const char* name;
    ScreenRects rects;
    win::POINT wanted;
    bool magnets;
    DragResult want;
  };
  const Case cases[] = {
      {"tops aligned within 9 pixels", equal, {250, 59}, true, {"right", {240, 50}, 0}},
      {"no magnet with Ctrl", equal, {250, 57}, false, {"right", {240, 57}, 0.07}},
      {"10 pixels away stays", equal, {250, 60}, true, {"right", {240, 60}, 0.1}},
      {"far below on the right shares 4 pixels", equal, {1000, 400}, true, {"right", {240, 146}, 0.96}},
      {"far above on the right shares 4 pixels", equal, {1000, -400}, true, {"right", {240, -46}, -0.96}},
      {"straight above", equal, {84, -60}, true, {"top", {80, -50}, 0}},
      {"far left above shares 4 pixels", equal, {-1000, -2000}, true, {"top", {-76, -50}, -0.975}},
      {"left against the left side", equal, {-100, 50}, true, {"left", {-80, 50}, 0}},
      // A box 16 times as large: the overlap allows a shift of 8.36 heights, held at 4.
      {"the offset is held within 4", {{0, 0, 40, 25}, {40, 0, 680, 400}}, {2000, 1000}, true,
       {"right", {360, 221}, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DragResult got = dragScreenLayout(c.rects, c.wanted, c.magnets);
    EXPECT_EQ(got.edge, c.want.edge);
    EXPECT_EQ(got.center, c.want.center);
    EXPECT_DOUBLE_EQ(got.offset, c.want.offset);
  }
}

TEST(ScreenGeometryTest, OffsetIsMeasuredAlongTheEdgeAndAZeroSpanCountsAsOne) {
  EXPECT_DOUBLE_EQ(screenLayoutOffset({0, 0, 160, 100}, {120, -50}, "top"), 0.25);
  EXPECT_DOUBLE_EQ(screenLayoutOffset({0, 0, 160, 100}, {240, 25}, "right"), -0.25);
  EXPECT_DOUBLE_EQ(screenLayoutOffset({5, 5, 5, 5}, {5, 8}, "right"), 3);
  EXPECT_DOUBLE_EQ(screenLayoutOffset({5, 5, 5, 5}, {5, 100}, "left"), 4);
  EXPECT_DOUBLE_EQ(screenLayoutOffset({5, 5, 5, 0}, {-100, 5}, "bottom"), -4);
}

TEST(ScreenGeometryTest, AHandleSitsOnTheBottomRightCorner) {
  EXPECT_EQ(layoutHandle({0, 0, 160, 100}), (win::RECT{149, 89, 163, 103}));
  EXPECT_EQ(layoutHandle({kMin, kMin, kMax, kMax}), (win::RECT{kMax - 11, kMax - 11, kMax, kMax}));
}

TEST(ScreenGeometryTest, AResizeFollowsTheDiagonalAndSnapsToTheCandidates) {
  // A box 160 pixels wide: its diagonal is (160, 100), and b² + c² = 35600.
  const win::POINT start{500, 300};
  struct Case {
    const char* name;
    win::POINT cursor;
    double startScale, other;
    bool magnets;
    double want;
  };
  const Case cases[] = {
      {"half the diagonal doubles", {580, 350}, 1, 1, false, 2},
      {"a tenth of it", {516, 310}, 1, 1, true, 1.2},
      {"across the diagonal changes nothing", {600, 140}, 1, 1, false, 1},
      {"never below a quarter", {-1000, -1000}, 1, 1, false, 0.25},
      {"never above 4", {20000, 20000}, 1, 1, false, 4},
      // 1 + 2 × 28960 / 35600 = 2.627: within 0.05 of 2 × 1.3 only.
      {"twice the other screen", {631, 380}, 1, 1.3, true, 2.6},
      {"no magnet with Ctrl", {631, 380}, 1, 1.3, false, 1 + 2 * 28960.0 / 35600},
      {"the first candidate wins", {503, 302}, 1, 1.02, true, 1},
      {"the other screen's half", {492, 295}, 1, 1.8, true, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(resizedScreenScale(start, c.cursor, 160, c.startScale, c.other, c.magnets), c.want);
  }
}

// Whatever the node or the view hands it, nothing overflows and what comes out is usable.
TEST(ScreenGeometryTest, ExtremeValuesGiveSaturatedBoxesAndSaneScales) {
  const ScreenArrangement a{"bottom", 1e300, kInfinity, kNaN};
  const ScreenRects huge = interactionScreenRects(a, {kMin, kMin, kMax, kMax}, 1e300, nullptr);
  EXPECT_EQ(huge.local, (win::RECT{-(kMax / 2), -(kMax / 2), kMax / 2 + 1, kMax / 2 + 1}));
  const win::POINT far{kMax, kMin};
  const ScreenRects dragged = interactionScreenRects(a, {kMax - 1, kMin, kMax, kMin + 1}, kNaN, &far);
  EXPECT_EQ(dragged.local, (win::RECT{kMax - 1, kMin + 1, kMax - 1, kMin + 1})) << "no unit: no size";

  const DragResult drag = dragScreenLayout(huge, {kMin, kMax}, true);
  EXPECT_GE(drag.offset, -4);
  EXPECT_LE(drag.offset, 4);
  const DragResult point = dragScreenLayout({{kMax, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax}}, {kMin, kMin}, true);
  EXPECT_EQ(point.edge, "left");

  EXPECT_EQ(remoteScreenCenter({kMax, kMax, kMax, kMax}, kMax, kMax, "bottom", 1e300), (win::POINT{kMax, kMax}));
  EXPECT_EQ(remoteScreenCenter({kMin, kMin, kMax, kMax}, kMax, kMax, "left", -kInfinity),
            (win::POINT{kMin, kMin}));
  EXPECT_EQ(rectAround({kMax, kMin}, kMax, kMax), (win::RECT{kMax / 2 + 1, kMin, kMax, kMin / 2}));

  for (double scale : {resizedScreenScale({kMin, kMin}, {kMax, kMax}, kMax, 1e300, kNaN, true),
                       resizedScreenScale({0, 0}, {1, 0}, 0, kNaN, 1, false),
                       resizedScreenScale({0, 0}, {kMax, kMax}, -5, 4, kInfinity, true)}) {
    EXPECT_GE(scale, 0.25);
    EXPECT_LE(scale, 4);
  }
  const ScreenRects resting = restingScreenRects({"top", kNaN, 1e300, -1e300}, kMax, kMax, 0xFFFFFFFF);
  EXPECT_LT(resting.remote.top, resting.local.top);
}

}  // namespace
}  // namespace vrel::ui
