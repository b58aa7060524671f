#include "keymap/rule.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "keymap/text.h"
#include "keymap/usage.h"

namespace vrel::keymap {
namespace {

constexpr size_t kMaxLabelChars = 80;

bool validSourceKey(uint16_t usage) { return usage >= 4 && usage <= 223; }

bool sameShortcut(const Rule& a, const Rule& b) {
  return a.Direction == b.Direction && a.SourceUsage == b.SourceUsage &&
         canonicalModifiers(a.SourceModifiers) == canonicalModifiers(b.SourceModifiers);
}


Result<void> validateTarget(const Rule& r, size_t number) {
  if (r.TargetKind == kTargetKey) {
    if (!validSourceKey(r.TargetUsage) || !r.TargetAction.empty() || !r.TargetText.empty())
      return Error(fmt::format("keyboard correction {} has an invalid target key", number));
  } else if (r.TargetKind == kTargetText) {
    if (!ValidText(r.TargetText) || !r.TargetAction.empty() || r.TargetUsage != 0 || r.TargetModifiers != 0)
      return Error(fmt::format("keyboard correction {} requires 1..16 printable characters", number));
  } else if (r.TargetKind == kTargetAction) {
    if (!validAction(r.TargetAction) || r.TargetUsage != 0 || r.TargetModifiers != 0 || !r.TargetText.empty())
      return Error(fmt::format("keyboard correction {} has an invalid action", number));
  } else {
    return Error(fmt::format("keyboard correction {} has an invalid target kind", number));
  }
  return ok();
}

}  // namespace

bool validAction(std::string_view action) {
  static constexpr std::array<std::string_view, 6> kActions = {"cut", "copy", "paste", "undo", "redo", "select_all"};
  return std::find(kActions.begin(), kActions.end(), action) != kActions.end();
}

Result<void> ValidateRules(const std::vector<Rule>& rules) {
  if (rules.size() > kMaxRules) return Error("too many keyboard corrections (maximum 256)");
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& r = rules[i];
    const size_t number = i + 1;
    if (!validDirection(r.Direction)) return Error(fmt::format("keyboard correction {} has an invalid direction", number));
    if (!validSourceKey(r.SourceUsage))
      return Error(fmt::format("keyboard correction {} requires a non-modifier source key", number));
    if (!validLabel(r.SourceLabel, kMaxLabelChars))
      return Error(fmt::format("keyboard correction {} has an invalid source label", number));
    if (std::any_of(rules.begin(), rules.begin() + i, [&](const Rule& earlier) { return sameShortcut(earlier, r); }))
      return Error(fmt::format("keyboard correction {} duplicates a source shortcut", number));
    TRY(validateTarget(r, number));
  }
  return ok();
}

}  // namespace vrel::keymap
