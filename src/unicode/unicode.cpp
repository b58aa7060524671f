#include "unicode/unicode.h"

#include <algorithm>

#include "base/utf8.h"
#include "unicode/tables.h"

namespace vrel::unicode {
namespace {

// The range whose lo is the last one not above c, or null.
template <typename Range>
const Range* rangeOf(std::span<const Range> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const Range& r) { return v < r.lo; });
  if (it == ranges.begin()) return nullptr;
  const Range& r = *(it - 1);
  return c <= r.hi ? &r : nullptr;
}

// The text with every valid character mapped one to one; invalid bytes are kept as they are.
std::string mapCharacters(std::string_view text, char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const utf8::Decoded d = utf8::decode(text);
    if (d.valid) {
      utf8::append(out, map(d.rune));
    } else {
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

bool isFormat(char32_t c) { return rangeOf(tables::kFormat, c) != nullptr; }

bool isCombiningMark(char32_t c) { return rangeOf(tables::kMark, c) != nullptr; }

char32_t simpleLower(char32_t c) {
  const tables::CaseRange* r = rangeOf(tables::kLower, c);
  if (r == nullptr || (c - r->lo) % r->stride != 0) return c;
  return char32_t(int32_t(c) + r->delta);
}

char32_t simpleFold(char32_t c) {
  // Where the folding of Unicode 14.0 differs from the simple lower-case mapping.
  struct Fold {
    char32_t from, to;
  };
  static constexpr Fold kFolds[] = {
      {0x00B5, 0x03BC}, {0x0130, 0x0130}, {0x017F, 0x0073}, {0x0345, 0x03B9}, {0x03C2, 0x03C3},
      {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA},
      {0x03F1, 0x03C1}, {0x03F5, 0x03B5}, {0x1C80, 0x0432}, {0x1C81, 0x0434}, {0x1C82, 0x043E},
      {0x1C83, 0x0441}, {0x1C84, 0x0442}, {0x1C85, 0x0442}, {0x1C86, 0x044A}, {0x1C87, 0x0463},
      {0x1C88, 0xA64B}, {0x1E9B, 0x1E61}, {0x1FBE, 0x03B9},
  };
  auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c, [](const Fold& f, char32_t v) { return f.from < v; });
  if (it != std::end(kFolds) && it->from == c) return it->to;
  return simpleLower(c);
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const utf8::Decoded x = utf8::decode(a);
    const utf8::Decoded y = utf8::decode(b);
    if (x.valid != y.valid) return false;
    if (x.valid ? simpleFold(x.rune) != simpleFold(y.rune) : a.substr(0, x.size) != b.substr(0, y.size)) return false;
    a.remove_prefix(x.size);
    b.remove_prefix(y.size);
  }
  return a.empty() && b.empty();
}

std::string toLower(std::string_view text) { return mapCharacters(text, simpleLower); }

std::string foldCase(std::string_view text) { return mapCharacters(text, simpleFold); }

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    utf8::Decoded d = utf8::decode(text);
    if (!d.valid || !isSpace(d.rune)) break;
    text.remove_prefix(d.size);
  }
  // Walk back to the start of the last character: continuation bytes are 10xxxxxx.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    utf8::Decoded d = utf8::decode(text.substr(start));
    if (!d.valid || d.size != text.size() - start || !isSpace(d.rune)) break;
    text.remove_suffix(d.size);
  }
  return text;
}

}  // namespace vrel::unicode
