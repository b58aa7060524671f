#include "updatefeed/version.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "unicode/unicode.h"

namespace vrel::updatefeed {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSuffixChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// One or more digits at `pos`, moving past them.
bool digits(std::string_view text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  return pos > start;
}

// A decimal integer with an optional sign, or 0 when the part is not one.
std::int64_t numberOr0(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return 0;
  return n;
}

struct Parsed {
  std::array<std::int64_t, 3> numbers{};
  std::string_view suffix;
};

Parsed parse(std::string_view text) {
  text = unicode::trimSpace(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  Parsed out;
  const size_t dash = text.find('-');
  std::string_view core = text.substr(0, dash);
  if (dash != std::string_view::npos) out.suffix = text.substr(dash + 1);
  for (size_t i = 0; i < out.numbers.size(); ++i) {
    const size_t dot = core.find('.');
    out.numbers[i] = numberOr0(core.substr(0, dot));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return out;
}

int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

bool isPreviewVersion(std::string_view text) {
  size_t pos = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
    if (!digits(text, pos)) return false;
  }
  if (pos == text.size()) return true;
  if (text[pos++] != '-' || pos == text.size()) return false;
  for (; pos < text.size(); ++pos) {
    if (!isSuffixChar(text[pos])) return false;
  }
  return true;
}

int CompareVersions(std::string_view a, std::string_view b) {
  const Parsed left = parse(a);
  const Parsed right = parse(b);
  for (size_t i = 0; i < left.numbers.size(); ++i) {
    if (left.numbers[i] != right.numbers[i]) return left.numbers[i] > right.numbers[i] ? 1 : -1;
  }
  if (left.suffix == right.suffix) return 0;
  if (left.suffix.empty()) return 1;
  if (right.suffix.empty()) return -1;
  return sign(left.suffix.compare(right.suffix));
}

}  // namespace vrel::updatefeed
