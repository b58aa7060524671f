#include "ui/screenlayout/group_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::ui {
namespace {

using desktopgrid::Layout;
using desktopgrid::Screen;

Screen at(std::string id, double x, double y, double width = 0, double height = 0) {
  return {std::move(id), "", x, y, width, height};
}

TEST(GroupGeometry, ScreensAreDrawnOnAGridWiderThanHighAndCentred) {
  // 2 units across and 1 down in 448 × 270: unit height min(340, 400 / 2 / 1.6, 200) = 125.
  const Layout layout = {at("a", 0, 0), at("b", 1, 0)};
  const std::vector<win::RECT> rects = groupScreenRects(layout, layout, 448, 270, 96);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (win::RECT{24, 88, 224, 213}));
  EXPECT_EQ(rects[1], (win::RECT{224, 88, 424, 213}));
  EXPECT_TRUE(groupScreenRects({}, {}, 448, 270, 96).empty());
  // A tiny view keeps units of 8 pixels.
  const std::vector<win::RECT> tiny = groupScreenRects(layout, layout, 10, 10, 96);
  EXPECT_EQ(tiny[0].bottom - tiny[0].top, 8);
}

TEST(GroupGeometry, TheFrozenBoundsKeepThePictureWhileAScreenMovesOut) {
  const Layout base = {at("a", 0, 0), at("b", 1, 0)};
  const Layout moved = {at("a", 0, 0), at("b", 3, 0)};
  const std::vector<win::RECT> before = groupScreenRects(base, base, 448, 270, 96);
  const std::vector<win::RECT> during = groupScreenRects(moved, base, 448, 270, 96);
  EXPECT_EQ(during[0], before[0]);
  EXPECT_EQ(during[1].left - before[1].left, 2 * 200);
}

TEST(GroupGeometry, SizesThatCannotBeDrawnCountAsOneAndHugeOnesSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {0.0, -2.0, inf, nan}) {
    SCOPED_TRACE(bad);
    const Layout odd = {at("a", 0, 0, bad, bad), at("b", 1, 0)};
    const Layout plain = {at("a", 0, 0), at("b", 1, 0)};
    EXPECT_EQ(groupScreenRects(odd, odd, 448, 270, 96), groupScreenRects(plain, plain, 448, 270, 96));
  }
  const Layout far = {at("a", 0, 0), at("b", 1e300, 0, 1e300)};
  for (const win::RECT& r : groupScreenRects(far, far, 448, 270, 96)) {
    EXPECT_LE(r.left, r.right);
    EXPECT_LE(r.top, r.bottom);
  }
}

TEST(GroupGeometry, MovesLandOnQuarterUnitsAndStickToNearEdges) {
  const Layout base = {at("a", 0, 0), at("b", 3, 0)};
  struct Case {
    double fx, fy, x, y;
  };
  const Case cases[] = {
      {0.1, 0.1, 3, 0},        // back to its grid place
      {0.125, 0, 3.25, 0},     // a half quarter goes away from zero
      {-3.125, 0, -0.25, 0},
      {-1.9, 0, 1, 0},         // 1.1 → 1, against a's right edge
      {-1.6, 0.1, 1.5, 0},     // 1.4 → 1.5: too far from a's edge for the magnet
      {-2.4, 1.6, 0.5, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fy);
    const Layout moved = movedGroupLayout(base, 1, false, c.fx, c.fy);
    EXPECT_EQ(moved[1].X, c.x);
    EXPECT_EQ(moved[1].Y, c.y);
    EXPECT_EQ(moved[0], base[0]);
  }
}

TEST(GroupGeometry, TheMagnetTakesTheNearestEdgeAndTheFirstOfATie) {
  // Off the quarter grid, so the magnet's pull shows.
  const Layout base = {at("a", 0, 0, 1.1), at("c", 5.3, 4), at("m", 8, 0)};
  EXPECT_EQ(movedGroupLayout(base, 2, false, -5.75, 0)[2].X, 2.25) << "no edge within 0.13";
  EXPECT_DOUBLE_EQ(movedGroupLayout(base, 2, false, -7, 0)[2].X, 1.1) << "its left edge to a's right one";
  EXPECT_DOUBLE_EQ(movedGroupLayout(base, 2, false, -3.75, 0)[2].X, 4.3)
      << "its right edge to c's left one, though c lies lower";

  // m moved to 1: 0.125 from a's right edge and from c's left edge; the first screen wins.
  const Screen a = at("a", 0, 0, 0.875), c = at("c", 2.125, 0), m = at("m", 8, 0);
  EXPECT_EQ(movedGroupLayout({a, c, m}, 2, false, -7, 0)[2].X, 0.875);
  EXPECT_EQ(movedGroupLayout({c, a, m}, 2, false, -7, 0)[2].X, 1.125);
  // Within one screen its left edge before its right one.
  const Screen o = at("o", 1.125, 0, 0.75);
  EXPECT_EQ(movedGroupLayout({o, m}, 1, false, -7, 0)[1].X, 1.125);
}

TEST(GroupGeometry, ResizesStayWithinAQuarterAndEightUnitsAndKeepTheCorner) {
  const Layout base = {at("a", 1, 2, 1.5), at("b", 3, 0)};
  struct Case {
    double fx, fy, width, height;
  };
  const Case cases[] = {
      {0, 0, 1.5, 1},  {0.3, -0.2, 1.75, 0.75}, {-5, -5, 0.25, 0.25}, {20, 20, 8, 8}, {-0.125, 0.125, 1.5, 1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fy);
    const Layout resized = movedGroupLayout(base, 0, true, c.fx, c.fy);
    EXPECT_EQ(resized[0].Width, c.width);
    EXPECT_EQ(resized[0].Height, c.height);
    EXPECT_EQ(resized[0].X, 1);
    EXPECT_EQ(resized[0].Y, 2);
  }
}

}  // namespace
}  // namespace vrel::ui
