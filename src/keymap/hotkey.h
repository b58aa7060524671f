// The text form of the keys the user picks as hotkeys: "F1" to "F24" and "HID:2B".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel::keymap {

// "F1".."F12" for 58..69, "F13".."F24" for 104..115, "HID:" and two upper-case hex
// digits for the other usages 4..115, and "" for every usage outside 4..115.
std::string HotkeyName(uint16_t usage);

// The exact inverse of HotkeyName: only canonical names count; 0 for any other text.
uint16_t HotkeyUsage(std::string_view value);

}  // namespace vrel::keymap
