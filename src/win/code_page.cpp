#include "win/code_page.h"

#include <array>
#include <cstring>

namespace vrel::win {

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls{
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

}  // namespace

std::vector<std::byte> unicodeTextBytes(std::u16string_view text) {
  std::vector<std::byte> bytes((text.size() + 1) * sizeof(char16_t));
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return bytes;
}

std::u16string fromAnsiCodePage(std::span<const std::byte> bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::byte b : bytes) {
    auto c = static_cast<uint8_t>(b);
    if (c == 0) break;
    out.push_back(c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

}  // namespace vrel::win
