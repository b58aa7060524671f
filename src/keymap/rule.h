// The user's keyboard corrections: a shortcut on the controlling computer that gives
// another key, a text or an editing action on the controlled one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vrel::keymap {

inline constexpr std::string_view kTargetKey = "key";
inline constexpr std::string_view kTargetText = "text";
inline constexpr std::string_view kTargetAction = "action";

inline constexpr size_t kMaxRules = 256;

struct Rule {
  std::string Direction;  // "source>target"
  uint16_t SourceUsage = 0;  // a non-modifier key
  uint8_t SourceModifiers = 0;  // compared in canonical form
  std::string SourceLabel;  // for the user interface
  std::string TargetKind;  // "key", "text" or "action"
  std::string TargetAction;
  uint16_t TargetUsage = 0;
  uint8_t TargetModifiers = 0;  // held with TargetUsage instead of the physical modifiers
  std::string TargetText;
  bool operator==(const Rule&) const = default;
};

// "cut", "copy", "paste", "undo", "redo" or "select_all".
bool validAction(std::string_view action);

// The first fault of the list, with the rule numbered from 1.
Result<void> ValidateRules(const std::vector<Rule>& rules);

}  // namespace vrel::keymap
