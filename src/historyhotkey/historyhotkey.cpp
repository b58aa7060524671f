#include "historyhotkey/historyhotkey.h"

#include <algorithm>
#include <array>

#include "keymap/hotkey.h"

namespace vrel::historyhotkey {
namespace {

struct ModifierName {
  uint8_t bit;
  std::string_view text;
  std::string_view label;
};

// In the order of the canonical form and the label.
constexpr std::array<ModifierName, 4> kModifiers = {{
    {Control, "CTRL", "Ctrl"},
    {Alt, "ALT", "Alt"},
    {Super, "SUPER", "Win"},
    {Shift, "SHIFT", "Maj"},
}};

bool validKey(std::string_view key) {
  if (key.size() == 1) return (key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9');
  return keymap::HotkeyUsage(key) != 0;
}

}  // namespace

std::string Shortcut::String() const {
  std::string out;
  for (const ModifierName& m : kModifiers) {
    if (Modifiers & m.bit) out.append(m.text).append("+");
  }
  return out + Key;
}

std::optional<Shortcut> Parse(std::string_view text) {
  Shortcut s;
  for (size_t plus; (plus = text.find('+')) != std::string_view::npos; text.remove_prefix(plus + 1)) {
    const std::string_view part = text.substr(0, plus);
    auto m = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const ModifierName& n) { return n.text == part; });
    if (m == kModifiers.end() || (s.Modifiers & m->bit)) return std::nullopt;
    s.Modifiers |= m->bit;
  }
  if (!validKey(text)) return std::nullopt;
  s.Key = std::string(text);
  return s;
}

std::string historyHotkeyLabel(std::string_view text, const KeyLabel& keyLabel) {
  const std::optional<Shortcut> s = Parse(text);
  if (!s) return std::string(kLabelInvalid);
  std::string out;
  for (const ModifierName& m : kModifiers) {
    if (s->Modifiers & m.bit) out.append(m.label).append(" + ");
  }
  return out + (s->Key.size() == 1 ? s->Key : keyLabel(s->Key));
}

}  // namespace vrel::historyhotkey
