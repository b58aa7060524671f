// A computer's physical keyboard: what is printed on each key and what each logical key
// produces there. Key events between two computers with usable profiles travel as
// logical keys: the usage a US QWERTY keyboard sends for the same letter, with Control
// (not Command) as the shortcut modifier.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::keymap {

inline constexpr std::string_view kErrProfileTooLarge = "profil clavier trop grand";
inline constexpr std::string_view kErrLegend = "description de touche invalide";
inline constexpr std::string_view kErrLegendText = "caractère de disposition invalide";
inline constexpr std::string_view kErrBinding = "affectation de touche invalide";
inline constexpr std::string_view kErrBindingText = "caractère affecté invalide";
inline constexpr std::string_view kErrModifierText = "un modificateur ne peut pas contenir de texte";

inline constexpr size_t kMaxProfileEntries = 232;

// What is printed on one key, by layer: none, Shift, Alt, Shift with Alt.
struct KeyLegend {
  std::string Label;  // the key's name, for a key without a character
  std::string Normal;
  std::string Shift;
  std::string Alt;
  std::string ShiftAlt;
  bool operator==(const KeyLegend&) const = default;
};

// What one logical key produces on this computer.
struct KeyBinding {
  uint16_t Usage = 0;  // the physical key to press instead of the one from the layout; 0 for none
  std::string Normal;  // texts typed instead, by layer
  std::string Shift;
  std::string Alt;
  std::string ShiftAlt;
  bool operator==(const KeyBinding&) const = default;
};

// A value: replaced as a whole once stored or cached; copies are deep.
struct DeviceProfile {
  uint64_t Revision = 0;  // edit counter of the owning computer
  std::map<uint16_t, KeyLegend> Layout;  // by physical usage
  std::map<uint16_t, KeyBinding> Bindings;  // by logical usage

  // The logical usage of a physical key of this keyboard; usages outside 4..231 unchanged.
  uint16_t Logical(uint16_t physical, std::string_view platform) const;
  // The physical key that gives a logical usage; outside 4..231 unchanged.
  uint16_t Physical(uint16_t logical, std::string_view platform) const;
  // The binding's replacement key when it has one, else Physical.
  uint16_t Resolve(uint16_t logical, std::string_view platform) const;

  // For every logical usage (index 0..231), the physical key that produces it: the layout's,
  // or a binding's replacement. Bindings of or to a usage outside 4..231 are ignored.
  std::array<uint16_t, 232> ResolvedMapping(std::string_view platform) const;
  // Exchanges which physical keys produce the logical keys `first` and `second`; their texts stay.
  void Swap(uint16_t first, uint16_t second, std::string_view platform);

  bool operator==(const DeviceProfile&) const = default;
};

// The first fault as a French text for the user.
Result<void> ValidateDeviceProfile(const DeviceProfile& profile);

// The usage of the ASCII letter a text names ignoring case (a = 4 ... z = 29), else 0.
uint16_t letterUsage(std::string_view text);

}  // namespace vrel::keymap
