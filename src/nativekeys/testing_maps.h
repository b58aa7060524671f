// Tests only: scan-code maps written out from their mappings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace vrel::nativekeys::testing {

// A valid map of the given (source, new) mappings, in that order.
inline std::string mapOf(std::initializer_list<std::pair<uint16_t, uint16_t>> mappings) {
  std::string d(8, '\0');
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put32(static_cast<uint32_t>(mappings.size() + 1));
  for (auto [source, newCode] : mappings) put32(uint32_t(newCode) | (uint32_t(source) << 16));
  put32(0);
  return d;
}

}  // namespace vrel::nativekeys::testing
