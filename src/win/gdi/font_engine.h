// Glyphs and metrics from FreeType with DejaVu Sans (Debian's fonts-dejavu-core), which
// stands in for every face a program names: bold at weight 600 and more, oblique for italic.
// One engine per process; FreeType's faces are not thread-safe, so every call takes its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/result.h"

namespace vrel::win::gdi {

inline constexpr std::string_view kFontFolder = "/usr/share/fonts/truetype/dejavu";

// What the engine needs of a logical font.
struct FontChoice {
  int height = 0;  // CreateFontW's: negative the character height, positive the cell height
  int weight = 400;
  bool italic = false;
  bool underline = false;
  friend auto operator<=>(const FontChoice&, const FontChoice&) = default;
};

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;  // ascent + descent: one line
  int internalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 400;
};

// A rendered glyph: 8-bit coverage, placed from the pen position on the baseline.
struct Glyph {
  int left = 0;  // from the pen to the first column
  int top = 0;   // from the baseline up to the first row
  int width = 0;
  int rows = 0;
  int advance = 0;
  std::vector<uint8_t> coverage;  // rows × width
};

class FontEngine {
 public:
  // The process's engine, made at first use; an error when FreeType or the font is missing.
  static Result<FontEngine*> shared();

  Result<FontMetrics> metrics(const FontChoice& font);
  // The glyph of a character; a character the font lacks gets the font's missing-glyph box.
  Result<std::shared_ptr<const Glyph>> glyph(const FontChoice& font, char32_t c);
  // 0 when the font has no glyph for it.
  Result<uint32_t> glyphIndex(const FontChoice& font, char32_t c);

 private:
  struct Face;
  FontEngine() = default;
  Result<Face*> face(const FontChoice& font);
  // Under `mu_`: the face set to the font's pixel size.
  Result<Face*> sized(const FontChoice& font);

  std::mutex mu_;
  void* library_ = nullptr;  // FT_Library, kept out of this header
  std::map<std::pair<bool, bool>, std::unique_ptr<Face>> faces_;  // by bold, italic
  std::map<std::tuple<FontChoice, char32_t>, std::shared_ptr<const Glyph>> glyphs_;
};

}  // namespace vrel::win::gdi
