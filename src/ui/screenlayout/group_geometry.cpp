#include "ui/screenlayout/group_geometry.h"

#include <algorithm>
#include <cmath>

#include "ui/devices/peers.h"
#include "ui/layout/work_area.h"
#include "ui/screenlayout/screen_geometry.h"

namespace vrel::ui {
namespace {

constexpr double kMinimumUnitHeight = 8;
constexpr double kMaximumUnitHeight = 340;
constexpr int kSideRoom = 48;
constexpr int kHeightRoom = 70;
constexpr int kTopRoom = 16;

// A span of the bounds that cannot divide counts as one unit.
double guardedSpan(double span) { return std::isfinite(span) && span > 0 ? span : 1; }

double onQuarter(double value) { return std::round(4 * value) / 4; }

// The shift, below the magnet, that brings the moving edges [at, at + size] to the nearest
// edge of another screen; the first one found wins a tie.
double magnetShift(const desktopgrid::Layout& layout, size_t index, double at, double size, bool vertical) {
  double best = kGroupMagnet;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (i == index) continue;
    const desktopgrid::Screen& other = layout[i];
    const double start = vertical ? other.Y : other.X;
    const double extent = groupExtent(vertical ? other.Height : other.Width);
    for (double edge : {start, start + extent}) {
      for (double mine : {at, at + size}) {
        const double diff = edge - mine;
        if (std::abs(diff) < std::abs(best)) best = diff;
      }
    }
  }
  return std::abs(best) < kGroupMagnet ? best : 0;
}

}  // namespace

double groupExtent(double value) { return std::isfinite(value) && value > 0 ? value : 1; }

std::vector<win::RECT> groupScreenRects(const desktopgrid::Layout& layout, const desktopgrid::Layout& bounds,
                                        int32_t width, int32_t height, win::UINT dpi) {
  std::vector<win::RECT> rects;
  if (layout.empty() || bounds.empty()) return rects;
  double minX = bounds[0].X, minY = bounds[0].Y;
  double maxX = minX + groupExtent(bounds[0].Width), maxY = minY + groupExtent(bounds[0].Height);
  for (const desktopgrid::Screen& s : bounds) {
    minX = std::min(minX, s.X);
    minY = std::min(minY, s.Y);
    maxX = std::max(maxX, s.X + groupExtent(s.Width));
    maxY = std::max(maxY, s.Y + groupExtent(s.Height));
  }
  const double spanX = guardedSpan(maxX - minX), spanY = guardedSpan(maxY - minY);
  const double unitHeight =
      std::max(kMinimumUnitHeight,
               std::min({kMaximumUnitHeight, (static_cast<double>(width) - dpiPixels(kSideRoom, dpi)) / spanX / kGroupUnitAspect,
                         (static_cast<double>(height) - dpiPixels(kHeightRoom, dpi)) / spanY}));
  const double unitWidth = kGroupUnitAspect * unitHeight;
  const double ox = (width - spanX * unitWidth) / 2;
  const double oy = dpiPixels(kTopRoom, dpi) + (height - spanY * unitHeight) / 2;
  for (const desktopgrid::Screen& s : layout) {
    const int32_t left = saturatedInt32((s.X - minX) * unitWidth + ox);
    const int32_t top = saturatedInt32((s.Y - minY) * unitHeight + oy);
    rects.push_back({left, top, clampedInt32(int64_t{left} + saturatedInt32(groupExtent(s.Width) * unitWidth)),
                     clampedInt32(int64_t{top} + saturatedInt32(groupExtent(s.Height) * unitHeight))});
  }
  return rects;
}

desktopgrid::Layout movedGroupLayout(const desktopgrid::Layout& base, size_t index, bool resize, double fx, double fy) {
  desktopgrid::Layout layout = base;
  if (index >= layout.size()) return layout;
  desktopgrid::Screen& s = layout[index];
  if (resize) {
    s.Width = std::clamp(onQuarter(groupExtent(s.Width) + fx), kGroupMinimumSize, kGroupMaximumSize);
    s.Height = std::clamp(onQuarter(groupExtent(s.Height) + fy), kGroupMinimumSize, kGroupMaximumSize);
    return layout;
  }
  const double nx = onQuarter(s.X + fx), ny = onQuarter(s.Y + fy);
  s.X = nx + magnetShift(layout, index, nx, groupExtent(s.Width), false);
  s.Y = ny + magnetShift(layout, index, ny, groupExtent(s.Height), true);
  return layout;
}

}  // namespace vrel::ui
