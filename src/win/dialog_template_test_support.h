// A standard dialog template (win/dialog_template.h), written in memory the way a program
// builds one, for the tests of either desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace vrel::win::test_support {

class TemplateWriter {
 public:
  static constexpr DWORD kChildVisible = 0x50000000;  // WS_CHILD | WS_VISIBLE

  template <typename T>
  void put(T value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  void text(std::u16string_view s) {
    for (char16_t c : s) put(c);
    put(char16_t{0});
  }
  void align() {
    while (bytes.size() % 4 != 0) bytes.push_back(std::byte{0});
  }
  void item(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id, uint16_t atom, std::u16string_view t) {
    align();
    put<DWORD>(style | kChildVisible);
    put<DWORD>(0);
    for (int16_t v : {x, y, cx, cy}) put(v);
    put(id);
    put<uint16_t>(0xFFFF);
    put(atom);
    text(t);
    put<uint16_t>(0);
  }
  std::vector<std::byte> bytes;
};

}  // namespace vrel::win::test_support
