#include "win/gdi/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vrel::win::gdi {

struct FontEngine::Face {
  FT_Face face = nullptr;
  int sizedTo = 0;  // the pixel size set last
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

namespace {

// The face's character height for a logical height: a cell height is scaled so that ascent
// and descent together fill it, as Windows maps a positive height.
int emPixels(FT_Face face, int height) {
  if (height < 0) return -height;
  if (height == 0) return 12;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double cell = os2 != nullptr ? double(os2->usWinAscent) + os2->usWinDescent
                               : double(face->ascender) - face->descender;
  return std::max(1, int(std::lround(height * double(face->units_per_EM) / cell)));
}

std::string faceFile(bool bold, bool italic) {
  std::string name = "DejaVuSans";
  if (bold && italic) {
    name += "-BoldOblique";
  } else if (bold) {
    name += "-Bold";
  } else if (italic) {
    name += "-Oblique";
  }
  return fmt::format("{}/{}.ttf", kFontFolder, name);
}

}  // namespace

Result<FontEngine*> FontEngine::shared() {
  static FontEngine* engine = nullptr;
  static std::mutex once;
  std::lock_guard lock(once);
  if (engine != nullptr) return engine;
  FT_Library library = nullptr;
  if (FT_Error err = FT_Init_FreeType(&library); err != 0) return Error(fmt::format("FreeType start failed: error {}", err));
  engine = new FontEngine();  // lives as long as the process: glyphs are drawn until its end
  engine->library_ = library;
  return engine;
}

Result<FontEngine::Face*> FontEngine::face(const FontChoice& font) {
  const bool bold = font.weight >= 600;
  auto key = std::make_pair(bold, font.italic);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
  auto f = std::make_unique<Face>();
  const std::string path = faceFile(bold, font.italic);
  if (FT_Error err = FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &f->face); err != 0) {
    return Error(fmt::format("load font {} (fonts-dejavu-core): FreeType error {}", path, err));
  }
  return faces_.emplace(key, std::move(f)).first->second.get();
}

Result<FontEngine::Face*> FontEngine::sized(const FontChoice& font) {
  Face* f = TRY(face(font));
  int em = emPixels(f->face, font.height);
  if (f->sizedTo != em) {
    if (FT_Error err = FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(em)); err != 0) {
      return Error(fmt::format("font size {}: FreeType error {}", em, err));
    }
    f->sizedTo = em;
  }
  return f;
}

Result<FontMetrics> FontEngine::metrics(const FontChoice& font) {
  std::lock_guard lock(mu_);
  Face* f = TRY(sized(font));
  FT_Face face = f->face;
  const double scale = double(f->sizedTo) / face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  FontMetrics m;
  m.ascent = int(std::ceil((os2 != nullptr ? os2->usWinAscent : face->ascender) * scale));
  m.descent = int(std::ceil((os2 != nullptr ? os2->usWinDescent : -face->descender) * scale));
  m.height = m.ascent + m.descent;
  m.internalLeading = std::max(0, m.height - f->sizedTo);
  m.aveCharWidth = int(std::lround((os2 != nullptr ? os2->xAvgCharWidth : face->max_advance_width / 2) * scale));
  m.maxCharWidth = int(std::lround(face->max_advance_width * scale));
  m.weight = font.weight >= 600 ? 700 : 400;
  return m;
}

Result<std::shared_ptr<const Glyph>> FontEngine::glyph(const FontChoice& font, char32_t c) {
  std::lock_guard lock(mu_);
  auto key = std::make_tuple(font, c);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  Face* f = TRY(sized(font));
  if (FT_Error err = FT_Load_Char(f->face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL); err != 0) {
    return Error(fmt::format("render U+{:04X}: FreeType error {}", uint32_t(c), err));
  }
  const FT_GlyphSlot slot = f->face->glyph;
  auto made = std::make_shared<Glyph>();
  Glyph& g = *made;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int(slot->bitmap.width);
  g.rows = int(slot->bitmap.rows);
  g.advance = int((slot->advance.x + 32) >> 6);
  g.coverage.resize(size_t(g.width) * size_t(g.rows));
  for (int y = 0; y < g.rows; ++y) {
    const unsigned char* row = slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch;
    std::copy_n(row, g.width, g.coverage.begin() + ptrdiff_t(y) * g.width);
  }
  return glyphs_.emplace(key, std::move(made)).first->second;
}

Result<uint32_t> FontEngine::glyphIndex(const FontChoice& font, char32_t c) {
  std::lock_guard lock(mu_);
  Face* f = TRY(face(font));
  return FT_Get_Char_Index(f->face, c);
}

}  // namespace vrel::win::gdi
