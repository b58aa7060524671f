#include "win/gdi/icon_images.h"

#include <cstring>

#include "clipboardformats/png_codec.h"

namespace vrel::win::gdi {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t le16(std::string_view b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// A 32-bit DIB icon image: BITMAPINFOHEADER, height twice the image's (colour then mask),
// rows from the bottom, BGRA.
Result<Surface> decodeDib(std::string_view b) {
  if (b.size() < 40 || le32(b, 0) < 40) return Error("icon image: neither PNG nor bitmap");
  const int32_t width = int32_t(le32(b, 4));
  const int32_t height = int32_t(le32(b, 8)) / 2;
  const uint16_t bits = le16(b, 14);
  if (bits != 32) return Error("icon image: only 32-bit bitmaps are read");
  if (width < 1 || height < 1 || width > 1024 || height > 1024) return Error("icon image: bad size");
  const size_t offset = le32(b, 0);
  if (b.size() < offset + size_t(width) * size_t(height) * 4) return Error("icon image: truncated bitmap");
  Surface s(width, height, 0);
  for (int y = 0; y < height; ++y) {
    const char* row = b.data() + offset + size_t(height - 1 - y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(row + size_t(x) * 4);
      s.at(x, y) = (Pixel(p[3]) << 24) | (Pixel(p[2]) << 16) | (Pixel(p[1]) << 8) | p[0];
    }
  }
  return s;
}

}  // namespace

Result<Surface> decodeIconImage(std::string_view bits) {
  if (!bits.starts_with(kPngSignature)) return decodeDib(bits);
  const clipboardformats::Image image = TRY(clipboardformats::decodePNG(bits));
  Surface s(image.width, image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      s.at(x, y) = (Pixel(p[3]) << 24) | (Pixel(p[0]) << 16) | (Pixel(p[1]) << 8) | p[2];
    }
  }
  return s;
}

namespace {

// The side of a PNG or DIB icon image, 0 when unknown.
int iconImageSize(std::string_view bits) {
  if (bits.starts_with(kPngSignature)) {
    auto size = clipboardformats::readPNGSize(bits);
    return size ? int(std::max(size->width, size->height)) : 0;
  }
  return bits.size() >= 40 ? int(le32(bits, 4)) : 0;
}

}  // namespace

std::string_view nearestImage(const std::vector<std::string_view>& images, int side) {
  std::string_view best;
  int bestSide = 0;
  for (std::string_view image : images) {
    const int s = iconImageSize(image);
    const bool better = best.empty() || (s >= side && (bestSide < side || s < bestSide)) ||
                        (s < side && bestSide < side && s > bestSide);
    if (better) {
      best = image;
      bestSide = s;
    }
  }
  return best;
}

Result<std::vector<std::string_view>> icoImages(std::string_view file) {
  // ICONDIR: reserved 0, type 1, count; then 16-byte entries whose last two fields are the
  // image's length and offset.
  if (file.size() < 6 || le16(file, 0) != 0 || le16(file, 2) != 1) return Error("not an icon file");
  const uint16_t count = le16(file, 4);
  if (count == 0 || file.size() < 6 + size_t(count) * 16) return Error("icon file: truncated directory");
  std::vector<std::string_view> images;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = 6 + size_t(i) * 16;
    const uint32_t bytes = le32(file, entry + 8);
    const uint32_t offset = le32(file, entry + 12);
    if (offset > file.size() || bytes > file.size() - offset) return Error("icon file: image outside the file");
    images.push_back(file.substr(offset, bytes));
  }
  return images;
}

}  // namespace vrel::win::gdi
