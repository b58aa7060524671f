// The clipboard history hotkey as text ("CTRL+SHIFT+V"): parsing, canonical form and the
// French label shown for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vrel::historyhotkey {

inline constexpr uint8_t Control = 1;
inline constexpr uint8_t Shift = 2;
inline constexpr uint8_t Alt = 4;
inline constexpr uint8_t Super = 8;

inline constexpr std::string_view kDefault = "CTRL+SHIFT+V";
inline constexpr std::string_view kLabelInvalid = "Choisir un raccourci…";

struct Shortcut {
  uint8_t Modifiers = 0;
  std::string Key;  // "A".."Z", "0".."9", "F1".."F24" or "HID:2C"

  // The modifiers in the order CTRL, ALT, SUPER, SHIFT, each followed by "+", then the key.
  std::string String() const;
  bool operator==(const Shortcut&) const = default;
};

// Modifiers "CTRL", "SHIFT", "ALT", "SUPER" (each at most once, any order) joined by "+"
// before the key; nothing is trimmed and letter case counts.
std::optional<Shortcut> Parse(std::string_view text);

// The display text of a key name longer than one character, on the local keyboard.
using KeyLabel = std::function<std::string(std::string_view key)>;

// "Ctrl + Maj + V" for "CTRL+SHIFT+V"; "Choisir un raccourci…" for a text that does not parse.
std::string historyHotkeyLabel(std::string_view text, const KeyLabel& keyLabel);

}  // namespace vrel::historyhotkey
