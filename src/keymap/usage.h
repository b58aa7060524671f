// Keys as USB HID usages of the keyboard page, modifier masks, and the translation of a
// key pressed on one platform for another platform.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vrel::keymap {

inline constexpr uint16_t LeftControl = 224;
inline constexpr uint16_t LeftShift = 225;
inline constexpr uint16_t LeftAlt = 226;
inline constexpr uint16_t LeftGUI = 227;
inline constexpr uint16_t RightControl = 228;
inline constexpr uint16_t RightShift = 229;
inline constexpr uint16_t RightAlt = 230;
inline constexpr uint16_t RightGUI = 231;

inline constexpr std::string_view kWindows = "windows";
inline constexpr std::string_view kDarwin = "darwin";
inline constexpr std::string_view kLinux = "linux";

// The keyboard profile that sends every key as it is, without the Control/GUI exchange.
inline constexpr std::string_view kProfilePhysical = "physical";
inline constexpr std::string_view kProfileFrAzerty = "fr-azerty";

// Usage to send instead, by OverrideKey of (source, target, source usage).
using Overrides = std::map<std::string, uint16_t, std::less<>>;

constexpr bool ValidUsage(uint16_t usage) { return usage >= 4 && usage <= 231; }
constexpr bool IsModifier(uint16_t usage) { return usage >= 224 && usage <= 231; }

// Bit n of a modifier mask stands for usage 224 + n. The canonical form folds the
// right-hand modifiers onto the left-hand ones, so RightControl matches LeftControl.
constexpr uint8_t canonicalModifiers(uint8_t mask) { return uint8_t((mask | (mask >> 4)) & 0x0F); }

bool validPlatform(std::string_view platform);
// "source>target" for two valid platforms.
bool validDirection(std::string_view direction);

// "windows>darwin:0xe3": the source usage as exactly two lower-case hex digits.
std::string OverrideKey(std::string_view source, std::string_view target, uint16_t usage);

// The usage to send on `target` for `usage` pressed on `source`: an override first, then
// the Control/GUI exchange between "darwin" and the others unless the profile is "physical".
uint16_t MapUsageConfigured(std::string_view source, std::string_view target, uint16_t usage,
                            std::string_view profile, const Overrides& overrides);
// MapUsageConfigured with the translating profile and no overrides.
uint16_t MapUsage(std::string_view source, std::string_view target, uint16_t usage);

}  // namespace vrel::keymap
