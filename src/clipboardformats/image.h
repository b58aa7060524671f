// Decoded images as the clipboard conversions pass them around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vrel::clipboardformats {

// The most pixels (width × height) of any image read or written.
inline constexpr int64_t kMaxImagePixels = 32'000'000;
// The largest image file or clipboard image.
inline constexpr size_t kMaxImageBytes = 128u << 20;

inline constexpr std::string_view kErrImageTooLarge = "image exceeds 32 megapixels";

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
  // Both sides at least 1 and no more than kMaxImagePixels in all.
  bool withinLimits() const {
    return width >= 1 && height >= 1 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
  }
};

// 8-bit red, green, blue and alpha, not premultiplied, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width × height × 4 bytes

  static Image blank(int width, int height) {
    return Image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  }
  uint8_t* pixel(int x, int y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  const uint8_t* pixel(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  bool opaque() const {
    for (size_t i = 3; i < rgba.size(); i += 4) {
      if (rgba[i] != 0xFF) return false;
    }
    return true;
  }
};

}  // namespace vrel::clipboardformats
