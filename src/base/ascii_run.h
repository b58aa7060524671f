// Long runs of plain ASCII measured eight bytes at a time: JSON strings and clipboard texts run
// to megabytes of Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vrel::ascii {

// The length of the leading run of `text` whose bytes lie from 0x20 to 0x7F and are none of
// `Specials`.
template <char... Specials>
std::size_t plainRun(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101u;
  constexpr std::uint64_t kHigh = 0x8080'8080'8080'8080u;
  // Some byte of `v` is below `n` (n at most 0x80), or has its high bit set.
  const auto below = [](std::uint64_t v, std::uint64_t n) { return ((v - kOnes * n) & ~v & kHigh) != 0; };
  std::size_t i = 0;
  for (std::uint64_t v = 0; i + sizeof v <= text.size(); i += sizeof v) {
    std::memcpy(&v, text.data() + i, sizeof v);
    if ((v & kHigh) != 0 || below(v, 0x20) || (below(v ^ (kOnes * static_cast<unsigned char>(Specials)), 1) || ...)) {
      break;
    }
  }
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && ((c != static_cast<unsigned char>(Specials)) && ...); };
  while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace vrel::ascii
