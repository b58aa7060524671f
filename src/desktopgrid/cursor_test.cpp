#include "desktopgrid/cursor.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::desktopgrid {
namespace {

TEST(Cursor, Enter) {
  struct Case {
    const char* name;
    int32_t width, height;
    std::string edge;
    double p;
    double x, y;
  };
  const Case cases[] = {
      {"left", 1920, 1080, "left", 0.5, 2, 540},  // 1079 * 0.5 = 539.5 rounds away from zero
      {"right", 1920, 1080, "right", 0, 1917, 0},
      {"top", 1920, 1080, "top", 1, 1919, 2},
      {"bottom", 1920, 1080, "bottom", 0.25, 480, 1077},  // 1919 * 0.25 = 479.75
      {"fraction clamped", 100, 100, "left", 7, 2, 99},
      {"NaN fraction counts as the start", 100, 100, "top", std::numeric_limits<double>::quiet_NaN(), 0, 2},
      {"width of one on the left", 1, 50, "left", 0, 0, 0},
      {"width of two on the right", 2, 50, "right", 0, 0, 0},
      {"unknown edge leaves it", 100, 100, "all", 0.5, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor cursor{10, 20, c.width, c.height};
    cursor.Enter(c.edge, c.p);
    EXPECT_EQ(cursor.X, c.x);
    EXPECT_EQ(cursor.Y, c.y);
  }
}

TEST(Cursor, Move) {
  struct Case {
    const char* name;
    double x, y;
    int32_t dx, dy;
    bool blocked;
    std::string edge;
    double fraction;
    double wantX, wantY;
  };
  // A screen of 101 x 51 pixels: w = 100, h = 50.
  const Case cases[] = {
      {"inside", 10, 10, 5, -3, false, "", 0.5, 15, 7},
      {"left past zero", 2, 25, -5, 0, false, "left", 0.5, 0, 25},
      {"left with dx 0 reports nothing", -1, 25, 0, 0, false, "", 0.5, 0, 25},
      {"right uses the unclamped y", 99, 60, 5, 20, false, "right", 1, 100, 50},
      {"top", 40, 1, 0, -4, false, "top", 0.4, 40, 0},
      {"bottom", 100, 49, 3, 2, false, "right", 1, 100, 50},  // x is tested before y
      {"bottom only", 25, 49, 0, 2, false, "bottom", 0.25, 25, 50},
      {"blocked still clamps", 2, 25, -5, 0, true, "", 0.5, 0, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor cursor{c.x, c.y, 101, 51};
    Leave leave = cursor.Move(c.dx, c.dy, c.blocked);
    EXPECT_EQ(leave.edge, c.edge);
    EXPECT_DOUBLE_EQ(leave.fraction, c.fraction);
    EXPECT_EQ(cursor.X, c.wantX);
    EXPECT_EQ(cursor.Y, c.wantY);
  }
}

}  // namespace
}  // namespace vrel::desktopgrid
