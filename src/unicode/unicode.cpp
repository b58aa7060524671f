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

}  // namespace

bool isFormat(char32_t c) { return rangeOf(tables::kFormat, c) != nullptr; }

char32_t simpleLower(char32_t c) {
  const tables::CaseRange* r = rangeOf(tables::kLower, c);
  if (r == nullptr || (c - r->lo) % r->stride != 0) return c;
  return char32_t(int32_t(c) + r->delta);
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    utf8::Decoded d = utf8::decode(text);
    if (d.valid) {
      utf8::append(out, simpleLower(d.rune));
    } else {
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
  return out;
}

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
