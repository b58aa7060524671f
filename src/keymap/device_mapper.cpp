#include "keymap/device_mapper.h"

#include "keymap/usage.h"

namespace vrel::keymap {

DeviceMapper::DeviceMapper(std::string target) : target(std::move(target)) {}

void DeviceMapper::Reset() {
  held.clear();
  injected.clear();
}

UsageSet DeviceMapper::desired() const {
  UsageSet set;
  for (const auto& [_, h] : held) {
    if (h.text.empty()) set.insert(h.usage);
  }
  return set;
}

DeviceMapper::deviceHeld DeviceMapper::choose(uint16_t logical, const DeviceProfile& profile) const {
  const uint16_t resolved = profile.Resolve(logical, target);
  if (IsModifier(logical) || IsModifier(resolved)) return {resolved, ""};
  bool command = false, shift = false, alt = false;
  for (const auto& [_, h] : held) {
    switch (h.usage) {
      case LeftControl: case LeftGUI: case RightControl: case RightGUI: command = true; break;
      case LeftShift: case RightShift: shift = true; break;
      case LeftAlt: case RightAlt: alt = true; break;
      default: break;
    }
  }
  static const KeyBinding kUnbound;
  auto it = profile.Bindings.find(logical);
  const KeyBinding& binding = it == profile.Bindings.end() ? kUnbound : it->second;
  if (command) {
    // A shortcut follows the letter the key types on the controlled computer.
    if (uint16_t letter = letterUsage(binding.Normal); letter != 0) return {profile.Physical(letter, target), ""};
    return {resolved, ""};
  }
  const std::string& text = shift && alt ? binding.ShiftAlt : alt ? binding.Alt : shift ? binding.Shift : binding.Normal;
  return {resolved, text};
}

std::vector<Output> DeviceMapper::Handle(uint16_t logical, bool down, bool repeat, const DeviceProfile& profile) {
  std::vector<Output> out;
  if (!down) {
    held.erase(logical);
    syncTowards(injected, desired(), out);
    return out;
  }
  auto it = held.find(logical);
  const bool wasHeld = it != held.end();
  if (wasHeld && !repeat) return out;
  if (!wasHeld) it = held.emplace(logical, choose(logical, profile)).first;
  const deviceHeld& entry = it->second;

  const UsageSet want = desired();
  if (!entry.text.empty()) {
    // The text is typed without the modifiers, which are pressed again after it.
    syncTowards(injected, withoutModifiers(want), out);
    out.push_back(textOutput(entry.usage, entry.text, ""));
    syncTowards(injected, want, out);
    return out;
  }
  const bool wasInjected = injected.contains(entry.usage);
  syncTowards(injected, want, out);
  if (wasHeld && !IsModifier(entry.usage) && wasInjected) out.push_back(keyOutput(entry.usage, true, true));
  return out;
}

}  // namespace vrel::keymap
