#include "keymap/mapper.h"

namespace vrel::keymap {

Mapper::Mapper(std::string source, std::string target) : source(std::move(source)), target(std::move(target)) {}

void Mapper::Reset() {
  physicalMods = 0;
  held.clear();
  injected.clear();
}

Mapper::heldBinding Mapper::bind(uint16_t usage, std::string_view profile, const Overrides& overrides,
                                 const std::vector<Rule>& rules) const {
  heldBinding b{MapUsageConfigured(source, target, usage, profile, overrides), 0, false, {}, {}};
  const std::string direction = source + ">" + target;
  for (const Rule& r : rules) {
    // Held modifiers that the rule does not name prevent the match.
    if (r.Direction != direction || r.SourceUsage != usage ||
        canonicalModifiers(r.SourceModifiers) != canonicalModifiers(physicalMods))
      continue;
    b.corrected = true;
    if (r.TargetKind == kTargetKey) {
      b.usage = r.TargetUsage;
      b.modifiers = r.TargetModifiers;
    } else if (r.TargetKind == kTargetText) {
      b.usage = 0;
      b.text = r.TargetText;
    } else if (r.TargetKind == kTargetAction) {
      b.usage = 0;
      b.action = r.TargetAction;
    }
    break;
  }
  return b;
}

UsageSet Mapper::desired(std::string_view profile, const Overrides& overrides) const {
  UsageSet set;
  bool correctedKey = false;
  for (const auto& [_, b] : held) {
    if (!b.text.empty() || !b.action.empty()) continue;
    if (b.usage != 0) set.insert(b.usage);
    if (!b.corrected) continue;
    correctedKey = true;
    for (int n = 0; n < 8; ++n) {
      if (b.modifiers & (1 << n)) set.insert(uint16_t(LeftControl + n));
    }
  }
  // A corrected key is seen with exactly the rule's modifiers.
  if (correctedKey) return set;
  for (int n = 0; n < 8; ++n) {
    if (physicalMods & (1 << n)) set.insert(MapUsageConfigured(source, target, uint16_t(LeftControl + n), profile, overrides));
  }
  return set;
}

std::vector<Output> Mapper::Handle(uint16_t usage, bool down, bool repeat, std::string_view profile,
                                   const Overrides& overrides, const std::vector<Rule>& rules) {
  std::vector<Output> out;
  if (IsModifier(usage)) {
    const uint8_t bit = uint8_t(1 << (usage - LeftControl));
    physicalMods = (down || repeat) ? uint8_t(physicalMods | bit) : uint8_t(physicalMods & ~bit);
    syncTowards(injected, desired(profile, overrides), out);
    return out;
  }
  if (!down) {
    held.erase(usage);
    syncTowards(injected, desired(profile, overrides), out);
    return out;
  }
  auto it = held.find(usage);
  const bool wasHeld = it != held.end();
  if (wasHeld && !repeat) return out;
  if (!wasHeld) it = held.emplace(usage, bind(usage, profile, overrides, rules)).first;
  const heldBinding& b = it->second;

  const UsageSet want = desired(profile, overrides);
  if (!b.text.empty() || !b.action.empty()) {
    // Modifiers held on the target would change what the text or action does there.
    syncTowards(injected, withoutModifiers(want), out);
    out.push_back(textOutput(0, b.text, b.action));
    syncTowards(injected, want, out);
    return out;
  }
  const bool wasInjected = injected.contains(b.usage);
  syncTowards(injected, want, out);
  if (wasHeld && wasInjected && injected.contains(b.usage)) out.push_back(keyOutput(b.usage, true, true));
  return out;
}

}  // namespace vrel::keymap
