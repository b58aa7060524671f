#include "win/gdi/surface.h"

#include <algorithm>
#include <cmath>

namespace vrel::win::gdi {

RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

namespace {

bool inside(const RECT& clip, int x, int y) { return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom; }

uint8_t channel(Pixel p, int shift) { return uint8_t(p >> shift); }

}  // namespace

void fill(Surface& s, const RECT& area, const RECT& clip, Pixel colour) {
  RECT r = intersect(intersect(area, clip), s.bounds());
  if (isEmpty(r)) return;  // a surface of no width has no row to take the address of
  for (int y = r.top; y < r.bottom; ++y) std::fill_n(&s.at(r.left, y), r.right - r.left, colour);
}

void blendCoverage(Surface& s, int x, int y, const RECT& clip, Pixel colour, uint8_t coverage) {
  if (coverage == 0 || !inside(clip, x, y) || !inside(s.bounds(), x, y)) return;
  Pixel& d = s.at(x, y);
  Pixel out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    int mixed = (channel(colour, shift) * coverage + channel(d, shift) * (255 - coverage) + 127) / 255;
    out |= Pixel(mixed) << shift;
  }
  d = out;
}

void blendOver(Surface& s, int x, int y, const RECT& clip, Pixel source) {
  const uint8_t a = channel(source, 24);
  if (a == 0 || !inside(clip, x, y) || !inside(s.bounds(), x, y)) return;
  Pixel& d = s.at(x, y);
  const uint8_t da = channel(d, 24);
  // Result alpha: a + da·(1−a); colours weighted by their share of it.
  const int outA255 = a * 255 + da * (255 - a);  // alpha × 255
  if (outA255 == 0) return;
  Pixel out = Pixel((outA255 + 127) / 255) << 24;
  for (int shift : {16, 8, 0}) {
    int c = (channel(source, shift) * a * 255 + channel(d, shift) * da * (255 - a) + outA255 / 2) / outA255;
    out |= Pixel(std::clamp(c, 0, 255)) << shift;
  }
  d = out;
}

void copy(Surface& dst, int x, int y, int width, int height, const Surface& src, int srcX, int srcY,
          const RECT& clip) {
  RECT target = intersect(intersect(RECT{x, y, x + width, y + height}, clip), dst.bounds());
  // Only what lies inside the source.
  target = intersect(target, offset(src.bounds(), x - srcX, y - srcY));
  // An empty surface has no pixel to take the address of, not even for no row at all.
  if (isEmpty(target)) return;
  for (int ty = target.top; ty < target.bottom; ++ty) {
    const Pixel* from = src.pixels.data() + size_t(ty - y + srcY) * size_t(src.width) + size_t(target.left - x + srcX);
    std::copy_n(from, target.right - target.left, &dst.at(target.left, ty));
  }
}

namespace {

struct Accum {
  double a = 0, r = 0, g = 0, b = 0;
  void add(Pixel p, double weight) {
    double alpha = channel(p, 24) * weight;
    a += alpha;
    r += channel(p, 16) * alpha;
    g += channel(p, 8) * alpha;
    b += channel(p, 0) * alpha;
  }
  Pixel result(double totalWeight) const {
    if (a <= 0 || totalWeight <= 0) return 0;
    auto c = [&](double v) { return Pixel(std::clamp(std::lround(v / a), 0L, 255L)); };
    Pixel alpha = Pixel(std::clamp(std::lround(a / totalWeight), 0L, 255L));
    return (alpha << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
  }
};

}  // namespace

Surface scaled(const Surface& src, int width, int height) {
  if (width == src.width && height == src.height) return src;
  Surface out(std::max(width, 1), std::max(height, 1), 0);
  if (src.width < 1 || src.height < 1) return out;
  const double sx = double(src.width) / out.width;
  const double sy = double(src.height) / out.height;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      Accum acc;
      double total = 0;
      if (sx >= 1 && sy >= 1) {
        // Area average over the source pixels this pixel covers.
        const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
        for (int py = int(y0); py < std::min(int(std::ceil(y1)), src.height); ++py) {
          double wy = std::min(y1, py + 1.0) - std::max(y0, double(py));
          for (int px = int(x0); px < std::min(int(std::ceil(x1)), src.width); ++px) {
            double w = wy * (std::min(x1, px + 1.0) - std::max(x0, double(px)));
            if (w <= 0) continue;
            acc.add(src.at(px, py), w);
            total += w;
          }
        }
      } else {
        // Bilinear between the four nearest source pixels.
        double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, src.width - 1.0);
        double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, src.height - 1.0);
        int x0 = int(fx), y0 = int(fy);
        int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
        double tx = fx - x0, ty = fy - y0;
        acc.add(src.at(x0, y0), (1 - tx) * (1 - ty));
        acc.add(src.at(x1, y0), tx * (1 - ty));
        acc.add(src.at(x0, y1), (1 - tx) * ty);
        acc.add(src.at(x1, y1), tx * ty);
        total = 1;
      }
      out.at(x, y) = acc.result(total);
    }
  }
  return out;
}

}  // namespace vrel::win::gdi
