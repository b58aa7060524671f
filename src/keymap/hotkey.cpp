#include "keymap/hotkey.h"

#include <fmt/format.h>

namespace vrel::keymap {
namespace {

constexpr uint16_t kFirstHotkey = 4;
constexpr uint16_t kLastHotkey = 115;

}  // namespace

std::string HotkeyName(uint16_t usage) {
  if (usage >= 58 && usage <= 69) return fmt::format("F{}", usage - 57);
  if (usage >= 104 && usage <= 115) return fmt::format("F{}", usage - 91);
  if (usage >= kFirstHotkey && usage <= kLastHotkey) return fmt::format("HID:{:02X}", usage);
  return "";
}

uint16_t HotkeyUsage(std::string_view value) {
  // Comparing with every canonical name refuses signs, leading zeros, lower-case digits
  // and the HID form of a function key without a parser of its own.
  if (value.size() < 2 || value.size() > 6) return 0;
  for (uint16_t usage = kFirstHotkey; usage <= kLastHotkey; ++usage) {
    if (HotkeyName(usage) == value) return usage;
  }
  return 0;
}

}  // namespace vrel::keymap
