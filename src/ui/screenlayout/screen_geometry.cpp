#include "ui/screenlayout/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ui/devices/peers.h"

namespace vrel::ui {
namespace {

constexpr double kSmallestScale = 0.25;
constexpr double kLargestScale = 4;

int64_t width(const win::RECT& r) { return int64_t{r.right} - r.left; }
int64_t height(const win::RECT& r) { return int64_t{r.bottom} - r.top; }
int64_t centerX(const win::RECT& r) { return (int64_t{r.left} + r.right) / 2; }
int64_t centerY(const win::RECT& r) { return (int64_t{r.top} + r.bottom) / 2; }

bool alongX(std::string_view edge) { return edge == "top" || edge == "bottom"; }

win::RECT unitBox(double scale) {
  const int64_t w = saturatedInt32(kLayoutBoxWidth * scale);
  const int64_t h = saturatedInt32(kLayoutBoxHeight * scale);
  return {clampedInt32(-(w / 2)), clampedInt32(-(h / 2)), clampedInt32((w + 1) / 2), clampedInt32((h + 1) / 2)};
}

// The first alignment within the magnet's reach, else the value itself.
int64_t snapped(int64_t value, std::initializer_list<int64_t> alignments) {
  for (int64_t a : alignments) {
    if (std::llabs(value - a) <= kLayoutMagnet) return a;
  }
  return value;
}

}  // namespace

int32_t clampedInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double screenScale(double value) {
  if (!std::isfinite(value) || value <= 0) return 1;
  return std::clamp(value, kSmallestScale, kLargestScale);
}

win::POINT remoteScreenCenter(const win::RECT& local, int32_t rw, int32_t rh, std::string_view edge, double offset) {
  const int64_t cx = centerX(local), cy = centerY(local);
  const int64_t alongWidth = saturatedInt32(static_cast<double>(width(local)) * offset);
  const int64_t alongHeight = saturatedInt32(static_cast<double>(height(local)) * offset);
  if (edge == "left") return {clampedInt32(local.left - int64_t{rw} / 2), clampedInt32(cy + alongHeight)};
  if (edge == "top") return {clampedInt32(cx + alongWidth), clampedInt32(local.top - int64_t{rh} / 2)};
  if (edge == "bottom") return {clampedInt32(cx + alongWidth), clampedInt32(local.bottom + int64_t{rh} / 2)};
  return {clampedInt32(local.right + int64_t{rw} / 2), clampedInt32(cy + alongHeight)};
}

win::RECT rectAround(win::POINT center, int32_t width, int32_t height) {
  return {clampedInt32(center.x - int64_t{width} / 2), clampedInt32(center.y - int64_t{height} / 2),
          clampedInt32(center.x + (int64_t{width} + 1) / 2), clampedInt32(center.y + (int64_t{height} + 1) / 2)};
}

ScreenRects restingScreenRects(const ScreenArrangement& a, int32_t clientWidth, int32_t clientHeight, uint32_t dpi) {
  const win::RECT local = unitBox(screenScale(a.localScale));
  const win::RECT size = unitBox(screenScale(a.remoteScale));
  const int32_t rw = size.right - size.left, rh = size.bottom - size.top;
  const win::RECT remote = rectAround(remoteScreenCenter(local, rw, rh, a.edge, a.offset), rw, rh);

  const int64_t w = std::max(clientWidth, 1), h = std::max(clientHeight, 1);
  const int64_t d = dpi == 0 ? 96 : dpi;
  const int64_t mx = (44 * d + 48) / 96, my = (85 * d + 48) / 96;
  const int64_t minX = std::min(local.left, remote.left), maxX = std::max(local.right, remote.right);
  const int64_t minY = std::min(local.top, remote.top), maxY = std::max(local.bottom, remote.bottom);
  const double k = std::min(
      static_cast<double>(w - std::min(mx, w / 3)) / static_cast<double>(std::max<int64_t>(maxX - minX, 1)),
      static_cast<double>(h - std::min(my, 2 * h / 3)) / static_cast<double>(std::max<int64_t>(maxY - minY, 1)));
  const double midX = static_cast<double>(minX + maxX) / 2, midY = static_cast<double>(minY + maxY) / 2;
  auto x = [&](int32_t v) { return saturatedInt32((v - midX) * k + static_cast<double>(w) / 2); };
  auto y = [&](int32_t v) { return saturatedInt32((v - midY) * k + static_cast<double>(h) / 2); };
  auto place = [&](const win::RECT& r) { return win::RECT{x(r.left), y(r.top), x(r.right), y(r.bottom)}; };
  return {place(local), place(remote)};
}

ScreenRects interactionScreenRects(const ScreenArrangement& a, const win::RECT& referenceLocal, double unit,
                                   const win::POINT* dragged) {
  const double ls = screenScale(a.localScale), rs = screenScale(a.remoteScale);
  const win::POINT center{clampedInt32(centerX(referenceLocal)), clampedInt32(centerY(referenceLocal))};
  const win::RECT local =
      rectAround(center, saturatedInt32(kLayoutBoxWidth * ls * unit), saturatedInt32(kLayoutBoxHeight * ls * unit));
  const int32_t rw = saturatedInt32(kLayoutBoxWidth * rs * unit), rh = saturatedInt32(kLayoutBoxHeight * rs * unit);
  const win::POINT remoteCenter = dragged != nullptr ? *dragged : remoteScreenCenter(local, rw, rh, a.edge, a.offset);
  return {local, rectAround(remoteCenter, rw, rh)};
}

std::string_view screenLayoutEdge(const ScreenRects& rects, win::POINT center) {
  const win::RECT& l = rects.local;
  const double sx = std::max(1.0, static_cast<double>(width(l) + width(rects.remote)) / 2);
  const double sy = std::max(1.0, static_cast<double>(height(l) + height(rects.remote)) / 2);
  const double dx = static_cast<double>(center.x - centerX(l)), dy = static_cast<double>(center.y - centerY(l));
  if (std::abs(dx) / sx >= std::abs(dy) / sy) return dx < 0 ? "left" : "right";
  return dy < 0 ? "top" : "bottom";
}

double screenLayoutOffset(const win::RECT& local, win::POINT center, std::string_view edge) {
  const bool x = alongX(edge);
  const int64_t span = x ? width(local) : height(local);
  const int64_t shift = x ? center.x - centerX(local) : center.y - centerY(local);
  const double offset = static_cast<double>(shift) / static_cast<double>(span > 0 ? span : 1);
  return std::clamp(offset, -kLayoutOffsetLimit, kLayoutOffsetLimit);
}

win::RECT layoutHandle(const win::RECT& box) {
  constexpr int kInside = 11, kOutside = 3;
  return {clampedInt32(int64_t{box.right} - kInside), clampedInt32(int64_t{box.bottom} - kInside),
          clampedInt32(int64_t{box.right} + kOutside), clampedInt32(int64_t{box.bottom} + kOutside)};
}

DragResult dragScreenLayout(const ScreenRects& rects, win::POINT wanted, bool magnets) {
  const win::RECT& l = rects.local;
  const int64_t hw = width(rects.remote) / 2, hh = height(rects.remote) / 2;
  const std::string_view edge = screenLayoutEdge(rects, wanted);
  int64_t x = wanted.x, y = wanted.y;
  if (alongX(edge)) {
    if (magnets) x = snapped(x, {l.left + hw, centerX(l), l.right - hw});
    x = std::min(x, l.right + hw - kLayoutMinimumOverlap);
    x = std::max(x, l.left - hw + kLayoutMinimumOverlap);
    y = edge == "top" ? l.top - hh : l.bottom + hh;
  } else {
    if (magnets) y = snapped(y, {l.top + hh, centerY(l), l.bottom - hh});
    y = std::min(y, l.bottom + hh - kLayoutMinimumOverlap);
    y = std::max(y, l.top - hh + kLayoutMinimumOverlap);
    x = edge == "left" ? l.left - hw : l.right + hw;
  }
  const win::POINT center{clampedInt32(x), clampedInt32(y)};
  return {edge, center, screenLayoutOffset(l, center, edge)};
}

double resizedScreenScale(win::POINT start, win::POINT cursor, int32_t width, double startScale, double otherScale,
                          bool magnets) {
  const double b = width > 0 ? width : 1;
  const double c = 100 * b / 160;
  const double along =
      (static_cast<double>(int64_t{cursor.x} - start.x) * b + static_cast<double>(int64_t{cursor.y} - start.y) * c) /
      (b * b + c * c);
  const double v = screenScale(std::max(kSmallestScale, (1 + 2 * along) * startScale));
  if (!magnets) return v;
  for (double candidate : {0.25, 0.5, 1.0, 2.0, 4.0, otherScale, 0.5 * otherScale, 2 * otherScale}) {
    if (candidate >= kSmallestScale && candidate <= kLargestScale && std::abs(candidate - v) < kLayoutScaleMagnet) {
      return candidate;
    }
  }
  return v;
}

}  // namespace vrel::ui
