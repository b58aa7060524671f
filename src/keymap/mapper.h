// Turns the key events captured on the controlling computer into what is sent to the
// controlled one, by the user's overrides, the platform translation and the correction
// rules; keeps every press it sends matched by a release.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "keymap/output.h"
#include "keymap/rule.h"
#include "keymap/usage.h"

namespace vrel::keymap {

class Mapper {
 public:
  Mapper(std::string source, std::string target);

  // Feeds one press, auto-repeat or release. The settings come with every event: a key
  // keeps the translation it got when it went down until its release.
  std::vector<Output> Handle(uint16_t usage, bool down, bool repeat, std::string_view profile,
                             const Overrides& overrides, const std::vector<Rule>& rules);
  // Forgets everything without output, at the end of an input cycle.
  void Reset();

 private:
  struct heldBinding {
    uint16_t usage = 0;  // 0 for a text or an action
    uint8_t modifiers = 0;  // the rule's target mask, for a corrected key
    bool corrected = false;
    std::string text;
    std::string action;
  };

  heldBinding bind(uint16_t usage, std::string_view profile, const Overrides& overrides,
                   const std::vector<Rule>& rules) const;
  UsageSet desired(std::string_view profile, const Overrides& overrides) const;

  std::string source;
  std::string target;
  uint8_t physicalMods = 0;
  std::map<uint16_t, heldBinding> held;
  UsageSet injected;
};

}  // namespace vrel::keymap
