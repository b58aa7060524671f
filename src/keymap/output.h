// What a mapper sends to the controlled computer, and the press/release bookkeeping
// that matches every press it sends with a release.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vrel::keymap {

// An action when Action is set, else a text when Text is set, else a key press or release.
struct Output {
  uint16_t Usage = 0;  // the target key; for a text of the device path, the key it belongs to
  bool Down = false;
  bool Repeat = false;
  std::string Text;
  std::string Action;
  bool operator==(const Output&) const = default;
};

inline Output keyOutput(uint16_t usage, bool down, bool repeat = false) { return {usage, down, repeat, {}, {}}; }
inline Output textOutput(uint16_t usage, std::string text, std::string action) {
  return {usage, false, false, std::move(text), std::move(action)};
}

using UsageSet = std::set<uint16_t>;

// Releases the injected usages outside `desired` in ascending order, then presses the
// missing ones in descending order: ordinary keys go up before modifiers, and modifiers
// go down before ordinary keys. `injected` follows.
void syncTowards(UsageSet& injected, const UsageSet& desired, std::vector<Output>& out);

// `set` without the modifier usages.
UsageSet withoutModifiers(const UsageSet& set);

}  // namespace vrel::keymap
