// Fonts and text: measuring, DrawTextW's placement by its flags, and glyphs blended in the
// text colour.
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/gdi/text_layout.h"

namespace vrel::win {

namespace {

struct TextFont {
  gdi::FontEngine* engine = nullptr;
  gdi::FontChoice chosen;
  gdi::FontMetrics metrics;

  int measure(std::u32string_view text) const {
    int width = 0;
    for (char32_t c : text) {
      if (auto g = engine->glyph(chosen, c)) width += (*g)->advance;
    }
    return width;
  }
};

Result<TextFont> textFont(const gdi::FontChoice& chosen) {
  TextFont f{TRY(gdi::FontEngine::shared()), chosen, {}};
  f.metrics = TRY(f.engine->metrics(chosen));
  return f;
}

}  // namespace

int Graphics::drawText(HDC dc, std::u16string_view text, RECT& rect, UINT format) {
  text = text.substr(0, text.find(u'\0'));
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    gdi::DeviceContext* d = s_->dc(dc);
    if (d == nullptr) return 0;
    chosen = s_->font(*d);
  }
  auto font = textFont(chosen);
  if (!font) return 0;
  const int width = rect.right - rect.left;
  const auto lines =
      gdi::layoutText(text, width, format, [&](std::u32string_view run) { return font->measure(run); });
  const int lineHeight = font->metrics.height;
  const int total = lineHeight * int(lines.size());
  int y = rect.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = (rect.top + rect.bottom - total) / 2;
    if (format & DT_BOTTOM) y = rect.bottom - total;
  }
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, l.width);
    rect.right = rect.left + widest;
    rect.bottom = rect.top + total;
    return total;
  }
  std::lock_guard lock(s_->mu);
  gdi::DeviceContext* d = s_->dc(dc);
  if (d == nullptr) return 0;
  gdi::Surface* s = s_->target(*d);
  const int answer = (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? y + total - rect.top : total;
  if (s == nullptr) return answer;
  RECT clip = s_->clip(*d);
  if (!(format & DT_NOCLIP)) clip = gdi::intersect(clip, rect);
  const gdi::Pixel ink = gdi::pixelOf(d->attr.text);
  for (const auto& line : lines) {
    int x = rect.left;
    if (format & DT_CENTER) x = (rect.left + rect.right - line.width) / 2;
    if (format & DT_RIGHT) x = rect.right - line.width;
    if (d->attr.bkMode == OPAQUE) {
      gdi::fill(*s, RECT{x, y, x + line.width, y + lineHeight}, clip, gdi::pixelOf(d->attr.background));
    }
    const int baseline = y + font->metrics.ascent;
    for (size_t i = 0; i < line.text.size(); ++i) {
      auto found = font->engine->glyph(chosen, line.text[i]);
      if (!found) continue;
      const gdi::Glyph* g = found->get();
      for (int gy = 0; gy < g->rows; ++gy) {
        for (int gx = 0; gx < g->width; ++gx) {
          gdi::blendCoverage(*s, x + g->left + gx, baseline - g->top + gy, clip, ink,
                             g->coverage[size_t(gy) * size_t(g->width) + size_t(gx)]);
        }
      }
      if (chosen.underline || int(i) == line.underline) {
        const int under = baseline + std::max(1, font->metrics.descent / 2);
        gdi::fill(*s, RECT{x, under, x + g->advance, under + 1}, clip, ink);
      }
      x += g->advance;
    }
    y += lineHeight;
  }
  return answer;
}

Result<TEXTMETRICW> Graphics::getTextMetrics(HDC dc) {
  if (auto err = gdi::injectedFailure(desktop_, "GetTextMetricsW")) return *err;
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    gdi::DeviceContext* d = s_->dc(dc);
    if (d == nullptr) return systemError(ERROR_INVALID_HANDLE);
    chosen = s_->font(*d);
  }
  const gdi::FontMetrics m = TRY(textFont(chosen)).metrics;
  return TEXTMETRICW{m.height, m.ascent, m.descent, m.internalLeading, 0, m.aveCharWidth, m.maxCharWidth, m.weight};
}

std::optional<int> Graphics::fontHeight(HGDIOBJ font) {
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    chosen = s_->fontOf(font);
  }
  auto text = textFont(chosen);
  if (!text) return std::nullopt;
  return text->metrics.height;
}

std::optional<int> Graphics::wrappedTextHeight(HGDIOBJ font, std::u16string_view text, int width) {
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    chosen = s_->fontOf(font);
  }
  auto measured = textFont(chosen);
  if (!measured) return std::nullopt;
  const auto lines = gdi::layoutText(text.substr(0, text.find(u'\0')), width, DT_WORDBREAK,
                                     [&](std::u32string_view run) { return measured->measure(run); });
  return measured->metrics.height * int(lines.size());
}

HGDIOBJ Graphics::messageFont(UINT dpi) {
  std::lock_guard lock(s_->mu);
  HGDIOBJ& font = s_->messageFonts[dpi];
  if (font == HGDIOBJ{}) {
    const int height = -int((9 * std::max<UINT>(dpi, 1) + 36) / 72);
    font = s_->addObject(gdi::GdiObject{gdi::ObjectKind::font, 0, false, 1, gdi::FontChoice{height, FW_NORMAL}, nullptr, true, 0});
  }
  return font;
}

Result<SIZE> Graphics::getTextExtentPoint32(HDC dc, std::u16string_view text) {
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    gdi::DeviceContext* d = s_->dc(dc);
    if (d == nullptr) return systemError(ERROR_INVALID_HANDLE);
    chosen = s_->font(*d);
  }
  TextFont font = TRY(textFont(chosen));
  return SIZE{font.measure(gdi::codePoints(text)), font.metrics.height};
}

Result<std::vector<uint16_t>> Graphics::getGlyphIndices(HDC dc, std::u16string_view text, DWORD flags) {
  gdi::FontChoice chosen;
  {
    std::lock_guard lock(s_->mu);
    gdi::DeviceContext* d = s_->dc(dc);
    if (d == nullptr) return systemError(ERROR_INVALID_HANDLE);
    chosen = s_->font(*d);
  }
  gdi::FontEngine* engine = TRY(gdi::FontEngine::shared());
  std::vector<uint16_t> indices;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) c = char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
    const uint32_t index = TRY(engine->glyphIndex(chosen, c));
    indices.push_back(index == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) ? kMissingGlyph : uint16_t(index));
    if (pair) {
      indices.push_back(0);
      ++i;
    }
  }
  return indices;
}

}  // namespace vrel::win
