#include "keymap/usage.h"

#include <fmt/format.h>

namespace vrel::keymap {

bool validPlatform(std::string_view platform) {
  return platform == kWindows || platform == kDarwin || platform == kLinux;
}

bool validDirection(std::string_view direction) {
  size_t sep = direction.find('>');
  if (sep == std::string_view::npos) return false;
  return validPlatform(direction.substr(0, sep)) && validPlatform(direction.substr(sep + 1));
}

std::string OverrideKey(std::string_view source, std::string_view target, uint16_t usage) {
  return fmt::format("{}>{}:0x{:02x}", source, target, usage);
}

uint16_t MapUsageConfigured(std::string_view source, std::string_view target, uint16_t usage,
                            std::string_view profile, const Overrides& overrides) {
  if (!overrides.empty()) {
    if (auto it = overrides.find(OverrideKey(source, target, usage)); it != overrides.end()) return it->second;
  }
  if (source == target || profile == kProfilePhysical) return usage;
  const bool otherSource = source == kWindows || source == kLinux;
  const bool otherTarget = target == kWindows || target == kLinux;
  if (!((source == kDarwin && otherTarget) || (otherSource && target == kDarwin))) return usage;
  // Control and GUI exchange places on the same side; Shift and Alt stay.
  switch (usage) {
    case LeftControl: return LeftGUI;
    case LeftGUI: return LeftControl;
    case RightControl: return RightGUI;
    case RightGUI: return RightControl;
    default: return usage;
  }
}

uint16_t MapUsage(std::string_view source, std::string_view target, uint16_t usage) {
  static const Overrides none;
  return MapUsageConfigured(source, target, usage, kProfileFrAzerty, none);
}

}  // namespace vrel::keymap
