// Long runs of plain ASCII measured sixteen bytes at a time: JSON strings and clipboard texts
// run to megabytes of Base64 and of mostly ASCII text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vrel::ascii {

// Sixteen bytes compared at once; the compiler makes vector instructions of the lanes where the
// target has any, and word operations elsewhere.
inline constexpr std::size_t kLanes = 16;
using Lanes = unsigned char __attribute__((vector_size(kLanes)));

// True when some lane of a comparison's result is set.
template <typename Mask>
bool anyLane(const Mask& mask) {
  std::uint64_t words[sizeof mask / sizeof(std::uint64_t)];
  std::memcpy(words, &mask, sizeof words);
  std::uint64_t any = 0;
  for (std::uint64_t w : words) any |= w;
  return any != 0;
}

// The length of the leading run of `text` whose bytes lie from 0x20 to 0x7F and are none of
// `Specials`.
template <char... Specials>
std::size_t plainRun(std::string_view text) {
  std::size_t i = 0;
  for (; i + kLanes <= text.size(); i += kLanes) {
    Lanes v;
    std::memcpy(&v, text.data() + i, kLanes);
    auto stop = (v < 0x20) | (v >= 0x80);
    ((stop |= (v == static_cast<unsigned char>(Specials))), ...);
    if (anyLane(stop)) break;
  }
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && ((c != static_cast<unsigned char>(Specials)) && ...); };
  while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace vrel::ascii
