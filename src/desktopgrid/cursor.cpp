#include "desktopgrid/cursor.h"

#include <algorithm>
#include <cmath>

#include "desktopgrid/grid.h"

namespace vrel::desktopgrid {
namespace {

// Kept in this order so that a degenerate screen (hi < lo) still gives a defined answer.
double clampTo(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// NaN counts as 0, like any other value outside the edge.
double clampUnit(double v) { return !(v > 0) ? 0 : clampTo(v, 0, 1); }

}  // namespace

void Cursor::Enter(std::string_view edge, double p) {
  p = clampUnit(p);
  const double w = double(Width) - 1;
  const double h = double(Height) - 1;
  if (edge == kLeft) {
    X = std::min(2.0, w);
    Y = std::round(h * p);
  } else if (edge == kRight) {
    X = std::max(0.0, w - 2);
    Y = std::round(h * p);
  } else if (edge == kTop) {
    X = std::round(w * p);
    Y = std::min(2.0, h);
  } else if (edge == kBottom) {
    X = std::round(w * p);
    Y = std::max(0.0, h - 2);
  }
}

Leave Cursor::Move(int32_t dx, int32_t dy, bool blocked) {
  const double x = X + dx;
  const double y = Y + dy;
  const double w = double(Width) - 1;
  const double h = double(Height) - 1;
  Leave leave{"", 0.5};
  if (!blocked) {
    // The fraction uses the other coordinate before clamping.
    if (x < 0 && dx < 0) {
      leave = {kLeft, y / std::max(1.0, h)};
    } else if (x > w && dx > 0) {
      leave = {kRight, y / std::max(1.0, h)};
    } else if (y < 0 && dy < 0) {
      leave = {kTop, x / std::max(1.0, w)};
    } else if (y > h && dy > 0) {
      leave = {kBottom, x / std::max(1.0, w)};
    }
  }
  X = clampTo(x, 0, w);
  Y = clampTo(y, 0, h);
  leave.fraction = clampUnit(leave.fraction);
  return leave;
}

}  // namespace vrel::desktopgrid
