// How DrawTextW lays a text out: prefix characters, lines, word breaks, the end ellipsis.
// Pure: the width of a run comes from the caller's measure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace vrel::win::gdi {

inline constexpr char32_t kEllipsis = U'\u2026';

struct TextLine {
  std::u32string text;
  int width = 0;
  int underline = -1;  // the character after a "&" prefix, underlined
};

using MeasureRun = std::function<int(std::u32string_view)>;

std::u32string codePoints(std::u16string_view text);

// The lines of `text` for a rectangle `maxWidth` wide, by DrawTextW's DT_SINGLELINE,
// DT_WORDBREAK, DT_NOPREFIX and DT_END_ELLIPSIS.
std::vector<TextLine> layoutText(std::u16string_view text, int maxWidth, UINT format, const MeasureRun& measure);

}  // namespace vrel::win::gdi
