#include "adapter/edges.h"

#include <algorithm>
#include <cmath>

namespace vrel::adapter {

namespace {
// Halves away from zero.
int32_t along(int32_t origin, int32_t length, double y) {
  return origin + static_cast<int32_t>(std::round(y * (static_cast<double>(length) - 1)));
}
}  // namespace

winPoint edgePosition(const Screen& s, std::string_view edge, double y, int32_t inset) {
  y = std::clamp(y, 0.0, 1.0);
  if (edge == "right") return {s.Left + s.Width - 1 - inset, along(s.Top, s.Height, y)};
  if (edge == "top") return {along(s.Left, s.Width, y), s.Top + inset};
  if (edge == "bottom") return {along(s.Left, s.Width, y), s.Top + s.Height - 1 - inset};
  return {s.Left + inset, along(s.Top, s.Height, y)};
}

double normalizeEntry(const Screen& s, std::string_view edge, winPoint p) {
  double f = edge == "left" || edge == "right"
                 ? (static_cast<double>(p.Y) - s.Top) / std::max(static_cast<double>(s.Height) - 1, 1.0)
                 : (static_cast<double>(p.X) - s.Left) / std::max(static_cast<double>(s.Width) - 1, 1.0);
  return std::clamp(f, 0.0, 1.0);
}

bool sourceEdgeTriggered(const Screen& s, std::string_view edge, winPoint p, int32_t dx, int32_t dy) {
  if (edge == "left") return dx < 0 && p.X <= s.Left;
  if (edge == "right") return dx > 0 && static_cast<int64_t>(p.X) >= static_cast<int64_t>(s.Left) + s.Width - 1;
  if (edge == "top") return dy < 0 && p.Y <= s.Top;
  if (edge == "bottom") return dy > 0 && static_cast<int64_t>(p.Y) >= static_cast<int64_t>(s.Top) + s.Height - 1;
  return false;
}

Leave reachedReturnEdge(const Screen& s, std::string_view edge, winPoint p, int32_t dx,
                                       int32_t dy) {
  if (!ValidEdge(edge)) return {false, 0.5};
  return {sourceEdgeTriggered(s, edge, p, dx, dy), normalizeEntry(s, edge, p)};
}

}  // namespace vrel::adapter
