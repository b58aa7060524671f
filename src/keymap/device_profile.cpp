#include "keymap/device_profile.h"

#include <array>

#include "keymap/text.h"
#include "keymap/usage.h"
#include "unicode/unicode.h"

namespace vrel::keymap {
namespace {

constexpr uint16_t kFirstKey = 4;
constexpr uint16_t kLastKey = 223;  // the last key before the modifiers
constexpr uint16_t kLetterA = 4;

using Table = std::array<uint16_t, 232>;

// logical is indexed by physical usage, physical by logical usage; each the inverse of
// the other over 4..231.
struct LayoutMapping {
  Table logical{};
  Table physical{};
};

// Rebuilt on every call: the profile may be replaced at any time and the tables are small.
LayoutMapping layoutMapping(const std::map<uint16_t, KeyLegend>& layout, std::string_view platform) {
  LayoutMapping m;
  std::array<bool, 232> placed{};
  // Letters follow their legend; a letter printed twice goes to the lower usage.
  for (uint16_t u = kFirstKey; u <= kLastKey; ++u) {
    auto it = layout.find(u);
    if (it == layout.end()) continue;
    const uint16_t letter = letterUsage(it->second.Normal);
    if (letter == 0 || m.physical[letter] != 0) continue;
    m.logical[u] = letter;
    m.physical[letter] = u;
    placed[u] = true;
  }
  // The other keys take the places the moved letters left free: follow the chain of
  // moved letters from a key's own usage to its end. The chains end because a placed
  // key is reached from exactly one letter and an unplaced key from none.
  const Table letters = m.physical;
  for (uint16_t i = kFirstKey; i <= kLastKey; ++i) {
    if (placed[i]) continue;
    uint16_t c = i;
    while (letters[c] != 0) c = letters[c];
    m.logical[i] = c;
    m.physical[c] = i;
  }
  // Modifiers in the Windows convention: Command is logical Control on a "darwin" keyboard.
  for (uint16_t u = LeftControl; u <= RightGUI; ++u) {
    const uint16_t a = MapUsage(platform, kWindows, u);
    m.logical[u] = a;
    m.physical[a] = u;
  }
  return m;
}

bool validOptionalText(const std::string& text) { return text.empty() || ValidText(text); }

Result<void> validateLegend(uint16_t usage, const KeyLegend& legend) {
  // A label longer than the printable-text test allows is refused by that test.
  if (!ValidUsage(usage) || !validOptionalText(legend.Label)) return Error(std::string(kErrLegend));
  for (const std::string* text : {&legend.Normal, &legend.Shift, &legend.Alt, &legend.ShiftAlt}) {
    if (!validOptionalText(*text)) return Error(std::string(kErrLegendText));
  }
  return ok();
}

Result<void> validateBinding(uint16_t usage, const KeyBinding& binding) {
  if (!ValidUsage(usage) || (binding.Usage != 0 && !ValidUsage(binding.Usage))) return Error(std::string(kErrBinding));
  for (const std::string* text : {&binding.Normal, &binding.Shift, &binding.Alt, &binding.ShiftAlt}) {
    if (text->empty()) continue;
    if (!ValidText(*text)) return Error(std::string(kErrBindingText));
    if (IsModifier(usage)) return Error(std::string(kErrModifierText));
  }
  return ok();
}

}  // namespace

uint16_t letterUsage(std::string_view text) {
  const std::string lower = unicode::toLower(text);
  if (lower.size() != 1 || lower[0] < 'a' || lower[0] > 'z') return 0;
  return uint16_t(kLetterA + (lower[0] - 'a'));
}

uint16_t DeviceProfile::Logical(uint16_t physical, std::string_view platform) const {
  if (!ValidUsage(physical)) return physical;
  return layoutMapping(Layout, platform).logical[physical];
}

uint16_t DeviceProfile::Physical(uint16_t logical, std::string_view platform) const {
  if (!ValidUsage(logical)) return logical;
  return layoutMapping(Layout, platform).physical[logical];
}

uint16_t DeviceProfile::Resolve(uint16_t logical, std::string_view platform) const {
  if (auto it = Bindings.find(logical); it != Bindings.end() && it->second.Usage != 0) return it->second.Usage;
  return Physical(logical, platform);
}

std::array<uint16_t, 232> DeviceProfile::ResolvedMapping(std::string_view platform) const {
  Table entries = layoutMapping(Layout, platform).physical;
  for (const auto& [logical, binding] : Bindings) {
    if (ValidUsage(logical) && ValidUsage(binding.Usage)) entries[logical] = binding.Usage;
  }
  return entries;
}

void DeviceProfile::Swap(uint16_t first, uint16_t second, std::string_view platform) {
  if (first == second) return;
  KeyBinding a = Bindings.contains(first) ? Bindings.at(first) : KeyBinding{};
  KeyBinding b = Bindings.contains(second) ? Bindings.at(second) : KeyBinding{};
  const uint16_t resolvedFirst = Resolve(first, platform);
  const uint16_t resolvedSecond = Resolve(second, platform);
  a.Usage = resolvedSecond;
  b.Usage = resolvedFirst;
  Bindings[first] = std::move(a);
  Bindings[second] = std::move(b);
}

Result<void> ValidateDeviceProfile(const DeviceProfile& profile) {
  if (profile.Layout.size() > kMaxProfileEntries || profile.Bindings.size() > kMaxProfileEntries)
    return Error(std::string(kErrProfileTooLarge));
  for (const auto& [usage, legend] : profile.Layout) TRY(validateLegend(usage, legend));
  for (const auto& [usage, binding] : profile.Bindings) TRY(validateBinding(usage, binding));
  return ok();
}

}  // namespace vrel::keymap
