// Rectangles, rounded rectangles, the focus rectangle and copies between surfaces, aliased
// as GDI draws them.
#include <cmath>

#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"

namespace vrel::win {

namespace {

// Whether the pixel's centre lies inside the rectangle with elliptic corners of radii rx, ry.
bool insideRounded(int x, int y, const RECT& r, double rx, double ry) {
  const double cx = x + 0.5, cy = y + 0.5;
  if (cx < r.left || cx > r.right || cy < r.top || cy > r.bottom) return false;
  if (rx <= 0 || ry <= 0) return true;
  const double ox = std::clamp(cx, r.left + rx, r.right - rx);
  const double oy = std::clamp(cy, r.top + ry, r.bottom - ry);
  const double dx = (cx - ox) / rx, dy = (cy - oy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

}  // namespace

bool Graphics::fillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  auto colour = s_->brushColour(brush);
  if (d == nullptr || !colour) return false;
  if (gdi::Surface* s = s_->target(*d)) gdi::fill(*s, rect, s_->clip(*d), gdi::pixelOf(*colour));
  return true;
}

bool Graphics::frameRect(HDC dc, const RECT& r, HBRUSH brush) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  auto colour = s_->brushColour(brush);
  if (d == nullptr || !colour) return false;
  gdi::Surface* s = s_->target(*d);
  if (s == nullptr || gdi::isEmpty(r)) return true;
  const RECT clip = s_->clip(*d);
  const gdi::Pixel p = gdi::pixelOf(*colour);
  gdi::fill(*s, RECT{r.left, r.top, r.right, r.top + 1}, clip, p);
  gdi::fill(*s, RECT{r.left, r.bottom - 1, r.right, r.bottom}, clip, p);
  gdi::fill(*s, RECT{r.left, r.top, r.left + 1, r.bottom}, clip, p);
  gdi::fill(*s, RECT{r.right - 1, r.top, r.right, r.bottom}, clip, p);
  return true;
}

bool Graphics::roundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return false;
  gdi::Surface* s = s_->target(*d);
  if (s == nullptr) return true;
  const gdi::GdiObject* pen = s_->object(d->attr.pen);
  const bool outlined = pen != nullptr && !pen->hollow;
  const auto fillColour = s_->brushColour(d->attr.brush);
  RECT outer{left, top, right, bottom};
  if (!outlined) {
    // Without a pen the figure is the inside of the outline a pen would have drawn.
    outer.right -= 1;
    outer.bottom -= 1;
  }
  const int w = outlined ? pen->penWidth : 0;
  const double rx = std::min(ellipseWidth, right - left) / 2.0;
  const double ry = std::min(ellipseHeight, bottom - top) / 2.0;
  const RECT inner{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
  const RECT clip = s_->clip(*d);
  const RECT area = gdi::intersect(gdi::intersect(outer, clip), s->bounds());
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (!insideRounded(x, y, outer, rx, ry)) continue;
      if (outlined && !insideRounded(x, y, inner, rx - w, ry - w)) {
        s->at(x, y) = gdi::pixelOf(pen->colour);
      } else if (fillColour) {
        s->at(x, y) = gdi::pixelOf(*fillColour);
      }
    }
  }
  return true;
}

bool Graphics::drawFocusRect(HDC dc, const RECT& r) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return false;
  gdi::Surface* s = s_->target(*d);
  if (s == nullptr || gdi::isEmpty(r)) return true;
  const RECT clip = gdi::intersect(s_->clip(*d), s->bounds());
  auto invert = [&](int x, int y) {
    if (((x + y) & 1) == 0 && x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) {
      s->at(x, y) ^= 0x00FFFFFFu;
    }
  };
  for (int x = r.left; x < r.right; ++x) {
    invert(x, r.top);
    if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    invert(r.left, y);
    if (r.right - 1 > r.left) invert(r.right - 1, y);
  }
  return true;
}

bool Graphics::bitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* to = s_->dc(dst);
  gdi::DeviceContext* from = s_->dc(src);
  if (to == nullptr || from == nullptr || rop != SRCCOPY) return false;
  gdi::Surface* target = s_->target(*to);
  gdi::Surface* source = s_->target(*from);
  if (target == nullptr || source == nullptr) return true;
  // A copy within one surface reads what was there before.
  const gdi::Surface copyOfSource = target == source ? *source : gdi::Surface{};
  gdi::copy(*target, x, y, width, height, target == source ? copyOfSource : *source, srcX, srcY, s_->clip(*to));
  return true;
}

}  // namespace vrel::win
