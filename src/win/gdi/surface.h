// A 32-bit drawing surface and the pixel operations the drawing calls are made of.
#pragma once

#include <cstdint>
#include <vector>

#include "win/gdi/gdi_types.h"

namespace vrel::win::gdi {

// 0xAARRGGBB, not premultiplied; GDI's own drawing writes opaque pixels.
using Pixel = uint32_t;

constexpr Pixel pixelOf(COLORREF c) {
  return 0xFF000000u | (Pixel(GetRValue(c)) << 16) | (Pixel(GetGValue(c)) << 8) | Pixel(GetBValue(c));
}
constexpr COLORREF colourOf(Pixel p) { return RGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)); }

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;

  Surface() = default;
  Surface(int w, int h, Pixel fill = 0xFF000000u)
      : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  Pixel& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  Pixel at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  RECT bounds() const { return RECT{0, 0, width, height}; }
};

RECT intersect(const RECT& a, const RECT& b);
bool isEmpty(const RECT& r);
RECT offset(const RECT& r, int dx, int dy);

// Each writes only inside `clip`.
void fill(Surface& s, const RECT& area, const RECT& clip, Pixel colour);
// Mixes `colour` into the pixel by `coverage` (0..255), keeping the result opaque.
void blendCoverage(Surface& s, int x, int y, const RECT& clip, Pixel colour, uint8_t coverage);
// Puts a pixel with its own alpha over the destination (source-over).
void blendOver(Surface& s, int x, int y, const RECT& clip, Pixel source);
// Copies width × height from `src` at srcX, srcY to `dst` at x, y.
void copy(Surface& dst, int x, int y, int width, int height, const Surface& src, int srcX, int srcY, const RECT& clip);
// Scales with area averaging (down) or bilinear filtering (up), alpha weighted.
Surface scaled(const Surface& src, int width, int height);

}  // namespace vrel::win::gdi
