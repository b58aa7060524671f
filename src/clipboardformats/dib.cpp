#include "clipboardformats/dib.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vrel::clipboardformats {
namespace {

constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kRGB = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

Error fail(std::string_view text) { return Error(std::string(text)); }

uint32_t u32(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + at;
  return uint16_t(p[0] | p[1] << 8);
}
void put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
}

// One colour channel of a masked pixel: the masked bits scaled to 0..255.
class Channel {
 public:
  Channel(uint32_t mask, uint8_t absent) : absent_(absent) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    mask_ = mask >> shift_;
    // Narrow masks, every 16-bit one among them, get a table instead of a division per pixel.
    if (mask_ <= 0xFFFF) {
      table_.resize(mask_ + 1);
      for (uint32_t v = 0; v <= mask_; ++v) table_[v] = scale(v);
    }
  }
  uint8_t operator()(uint32_t v) const {
    if (mask_ == 0) return absent_;
    uint32_t bits = (v >> shift_) & mask_;
    return table_.empty() ? scale(bits) : table_[bits];
  }

 private:
  uint8_t scale(uint32_t bits) const { return uint8_t(uint64_t(bits) * 255 / mask_); }
  uint8_t absent_;
  int shift_ = 0;
  uint32_t mask_ = 0;
  std::vector<uint8_t> table_;
};

struct Masks {
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct Layout {
  int width;
  int height;       // rows in the image
  bool bottomUp;    // a positive stored height
  int bitCount;
  Masks masks;
  size_t pixelsAt;  // where the colour table of an indexed DIB, or else the pixels, begin
};

Result<Layout> readLayout(std::string_view data) {
  if (data.size() < kInfoHeaderSize) return fail(kErrDIBHeader);
  const uint32_t headerSize = u32(data, 0);
  if (headerSize < kInfoHeaderSize || headerSize > data.size()) return fail(kErrDIBHeaderSize);
  const auto width = int32_t(u32(data, 4));
  const auto storedHeight = int32_t(u32(data, 8));
  // In 64 bits, so the most negative height is simply too large.
  const int64_t height = storedHeight < 0 ? -int64_t(storedHeight) : storedHeight;
  if (!ImageSize{width, height}.withinLimits()) return fail(kErrImageTooLarge);

  const int bitCount = u16(data, 14);
  const uint32_t compression = u32(data, 16);
  const bool masked = compression == kBitFields || compression == kAlphaBitFields;
  const bool accepted = compression == kRGB ? (bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
                                               bitCount == 24 || bitCount == 32)
                                            : masked && (bitCount == 16 || bitCount == 32);
  if (!accepted) return fail(kErrDIBEncoding);

  Layout layout{width, int(height), storedHeight > 0, bitCount, {}, headerSize};
  if (masked) {
    const size_t masksEnd = compression == kBitFields ? 52 : 56;
    // Masks follow a plain info header; later headers hold them, and one too short to hold
    // them all is no header Windows writes.
    if (headerSize == kInfoHeaderSize) {
      if (data.size() < masksEnd) return fail(kErrDIBMasks);
      layout.pixelsAt = masksEnd;
    } else if (headerSize < masksEnd) {
      return fail(kErrDIBHeaderSize);
    }
    const bool alphaMask = compression == kAlphaBitFields || headerSize >= 56;
    layout.masks = {u32(data, 40), u32(data, 44), u32(data, 48), alphaMask ? u32(data, 52) : 0};
  } else if (bitCount == 32) {
    layout.masks = {0xFF0000, 0xFF00, 0xFF, 0};
  } else if (bitCount == 16) {
    layout.masks = {0x7C00, 0x3E0, 0x1F, 0};
  }
  // Direct colours may still carry the colours they use, for palette displays, before the pixels.
  if (bitCount > 8) layout.pixelsAt += size_t(u32(data, 32)) * 4;
  return layout;
}

using Palette = std::vector<std::array<uint8_t, 4>>;

Result<Palette> readPalette(std::string_view data, Layout& layout) {
  const uint32_t used = u32(data, 32);
  const uint64_t entries = used != 0 ? used : uint64_t(1) << layout.bitCount;
  if (entries > 256 || layout.pixelsAt > data.size() || (data.size() - layout.pixelsAt) / 4 < entries) {
    return fail(kErrDIBPalette);
  }
  Palette palette(entries);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + layout.pixelsAt;
  for (auto& colour : palette) {
    colour = {p[2], p[1], p[0], 0xFF};
    p += 4;
  }
  layout.pixelsAt += entries * 4;
  return palette;
}

Result<void> decodeIndexedRow(const uint8_t* row, const Layout& layout, const Palette& palette, uint8_t* out) {
  const int bits = layout.bitCount;
  for (int x = 0; x < layout.width; ++x, out += 4) {
    unsigned index;
    if (bits == 8) {
      index = row[x];
    } else if (bits == 4) {
      index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    } else {
      index = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    if (index >= palette.size()) return fail(kErrDIBPaletteIndex);
    std::memcpy(out, palette[index].data(), 4);
  }
  return ok();
}

struct MaskedChannels {
  Channel red, green, blue, alpha;
  explicit MaskedChannels(const Masks& m) : red(m.red, 0), green(m.green, 0), blue(m.blue, 0), alpha(m.alpha, 0xFF) {}
};

void decodeDirectRow(const uint8_t* row, const Layout& layout, const MaskedChannels& channels, uint8_t* out) {
  for (int x = 0; x < layout.width; ++x, out += 4) {
    if (layout.bitCount == 24) {
      const uint8_t* p = row + 3 * size_t(x);
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 0xFF;
      continue;
    }
    uint32_t v;
    if (layout.bitCount == 16) {
      const uint8_t* p = row + 2 * size_t(x);
      v = uint32_t(p[0] | p[1] << 8);
    } else {
      const uint8_t* p = row + 4 * size_t(x);
      v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    out[0] = channels.red(v), out[1] = channels.green(v), out[2] = channels.blue(v), out[3] = channels.alpha(v);
  }
}

// Many programs declare an alpha mask but leave every alpha at 0; shown as such the image
// would be invisible, so it counts as opaque, as image viewers take it.
void opaqueWhenAlphaUnset(Image& image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] != 0) return;
  }
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 0xFF;
}

}  // namespace

Result<Image> decodeDIB(std::string_view data) {
  Layout layout = TRY(readLayout(data));
  Palette palette;
  if (layout.bitCount <= 8) palette = TRY(readPalette(data, layout));

  const size_t rowSize = (size_t(layout.width) * size_t(layout.bitCount) + 31) / 32 * 4;
  if (layout.pixelsAt > data.size() || (data.size() - layout.pixelsAt) / rowSize < size_t(layout.height)) {
    return fail(kErrDIBPixels);
  }
  const auto* pixels = reinterpret_cast<const uint8_t*>(data.data()) + layout.pixelsAt;
  const MaskedChannels channels(layout.masks);
  Image image = Image::blank(layout.width, layout.height);
  for (int y = 0; y < layout.height; ++y) {
    const size_t stored = layout.bottomUp ? size_t(layout.height - 1 - y) : size_t(y);
    const uint8_t* row = pixels + stored * rowSize;
    if (layout.bitCount <= 8) {
      TRY(decodeIndexedRow(row, layout, palette, image.pixel(0, y)));
    } else {
      decodeDirectRow(row, layout, channels, image.pixel(0, y));
    }
  }
  if (layout.masks.alpha != 0) opaqueWhenAlphaUnset(image);
  return image;
}

std::string encodeDIB(const Image& image) {
  const size_t rowSize = (size_t(image.width) * 3 + 3) & ~size_t{3};
  const size_t imageSize = rowSize * size_t(image.height);
  std::string out(kInfoHeaderSize + imageSize, '\0');
  put32(out, 0, kInfoHeaderSize);
  put32(out, 4, uint32_t(image.width));
  put32(out, 8, uint32_t(image.height));
  out[12] = 1;   // planes
  out[14] = 24;  // bits per pixel
  put32(out, 20, uint32_t(imageSize));
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(out.data()) + kInfoHeaderSize + size_t(image.height - 1 - y) * rowSize;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      // Each channel premultiplied in 16 bits, then laid over white.
      const uint32_t alpha = p[3], a = alpha * 0x101;
      auto overWhite = [&](uint8_t c) { return uint8_t((c * 0x101u * alpha / 0xFF + 0xFFFF - a) >> 8); };
      row[3 * x] = overWhite(p[2]);
      row[3 * x + 1] = overWhite(p[1]);
      row[3 * x + 2] = overWhite(p[0]);
    }
  }
  return out;
}

}  // namespace vrel::clipboardformats
