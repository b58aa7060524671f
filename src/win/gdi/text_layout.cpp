#include "win/gdi/text_layout.h"

#include "win/gdi/gdi_types.h"

namespace vrel::win::gdi {

std::u32string codePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out.push_back(char32_t(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

namespace {

// "&&" is one "&"; "&x" shows x underlined; a lone "&" at the end disappears.
TextLine withoutPrefixes(std::u32string_view text) {
  TextLine line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != U'&') line.underline = int(line.text.size());
    } else if (text[i] == U'&') {
      continue;
    }
    line.text.push_back(text[i]);
  }
  return line;
}

std::vector<std::u32string> paragraphs(std::u32string_view text) {
  std::vector<std::u32string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r' || text[i] == U'\n') {
      if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      out.emplace_back();
    } else {
      out.back().push_back(text[i]);
    }
  }
  return out;
}

// Breaks at spaces so that each line fits; a word wider than the line stands alone on it.
std::vector<std::u32string> wrapped(const std::u32string& paragraph, int maxWidth, const MeasureRun& measure) {
  std::vector<std::u32string> lines;
  std::u32string current;
  size_t i = 0;
  while (i < paragraph.size()) {
    size_t end = paragraph.find(U' ', i);
    if (end == std::u32string::npos) end = paragraph.size();
    std::u32string word = paragraph.substr(i, end - i);
    std::u32string candidate = current.empty() ? word : current + U' ' + word;
    if (!current.empty() && measure(candidate) > maxWidth) {
      lines.push_back(current);
      current = word;
    } else {
      current = std::move(candidate);
    }
    i = end + 1;
  }
  lines.push_back(current);
  return lines;
}

void ellipsize(TextLine& line, int maxWidth, const MeasureRun& measure) {
  if (line.width <= maxWidth) return;
  std::u32string text = line.text;
  while (!text.empty()) {
    text.pop_back();
    if (measure(text + kEllipsis) <= maxWidth) break;
  }
  line.text = text + kEllipsis;
  line.width = measure(line.text);
  if (line.underline >= int(text.size())) line.underline = -1;
}

}  // namespace

std::vector<TextLine> layoutText(std::u16string_view text, int maxWidth, UINT format, const MeasureRun& measure) {
  const std::u32string all = codePoints(text);
  std::vector<std::u32string> rows;
  if (format & DT_SINGLELINE) {
    std::u32string one;
    for (char32_t c : all) {
      if (c != U'\r' && c != U'\n') one.push_back(c);
    }
    rows.push_back(std::move(one));
  } else {
    for (const auto& p : paragraphs(all)) {
      if (format & DT_WORDBREAK) {
        for (auto& l : wrapped(p, maxWidth, measure)) rows.push_back(std::move(l));
      } else {
        rows.push_back(p);
      }
    }
  }
  std::vector<TextLine> lines;
  for (const auto& row : rows) {
    TextLine line = (format & DT_NOPREFIX) ? TextLine{row, 0, -1} : withoutPrefixes(row);
    line.width = measure(line.text);
    if (format & DT_END_ELLIPSIS) ellipsize(line, maxWidth, measure);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vrel::win::gdi
