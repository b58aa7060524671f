// Short labels for the small key caps of the keyboard pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel::ui {

// The short label of a key by its HID usage; the command keys follow the platform ("⌘" on
// "darwin", "Super" on "linux", else "Win"); `fallback` for a key without one.
std::string compactKeyboardLabel(std::string_view platform, uint16_t usage, std::string_view fallback);

}  // namespace vrel::ui
