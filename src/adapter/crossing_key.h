// The crossing key: held while the pointer crosses, it sends the keyboard along at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace vrel::adapter {

inline constexpr std::string_view kUnsupportedCrossingKey = "Touche de passage non prise en charge";
inline constexpr uint16_t kDefaultCrossingKey = 43;       // Tab
inline constexpr uintptr_t kDefaultCrossingScan = 0x0F;  // its scan code

// The scan code kept for `usage` as the crossing key, 0xE000 added for an extended key.
// Keys without a scan code, modifiers and Escape are refused.
Result<uintptr_t> crossingKeyScan(uint16_t usage);

}  // namespace vrel::adapter
