#include "keymap/rule.h"

#include <gtest/gtest.h>

#include "keymap/usage.h"

namespace vrel::keymap {
namespace {

constexpr uint16_t kK = 14, kX = 27, kZ = 29;

Rule keyRule(uint16_t source, uint8_t mods, uint16_t target) {
  return {"windows>darwin", source, mods, "", "key", "", target, 0, ""};
}
Rule textRule(std::string text) { return {"windows>darwin", kK, 0x01, "", "text", "", 0, 0, std::move(text)}; }
Rule actionRule(std::string action) { return {"windows>darwin", kZ, 0x01, "", "action", std::move(action), 0, 0, ""}; }

template <typename Change>
Rule changed(Rule r, Change change) {
  change(r);
  return r;
}

std::string errorText(const Result<void>& r) { return r ? "" : r.error().text(); }

TEST(Rules, Validate) {
  std::vector<Rule> max(256), tooMany(257);
  for (size_t i = 0; i < tooMany.size(); ++i) {
    // Distinct shortcuts: usage and direction vary.
    tooMany[i] = keyRule(uint16_t(4 + i % 200), uint8_t(i / 200), kX);
    if (i < max.size()) max[i] = tooMany[i];
  }
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"256 rules", max, ""},
      {"257 rules", tooMany, "too many keyboard corrections (maximum 256)"},
      {"key with modifiers", {changed(keyRule(kK, 0x01, kX), [](Rule& r) { r.TargetModifiers = 0x0A; })}, ""},
      {"text", {textRule("¡Hola!")}, ""},
      {"action", {actionRule("select_all")}, ""},
      {"bad direction", {changed(keyRule(kK, 0, kX), [](Rule& r) { r.Direction = "windows>mac"; })},
       "keyboard correction 1 has an invalid direction"},
      {"modifier source", {keyRule(LeftShift, 0, kX)}, "keyboard correction 1 requires a non-modifier source key"},
      {"source below 4", {keyRule(3, 0, kX)}, "keyboard correction 1 requires a non-modifier source key"},
      {"label of 80", {changed(keyRule(kK, 0, kX), [](Rule& r) { r.SourceLabel = std::string(80, 'a'); })}, ""},
      {"label of 81", {changed(keyRule(kK, 0, kX), [](Rule& r) { r.SourceLabel = std::string(81, 'a'); })},
       "keyboard correction 1 has an invalid source label"},
      {"label with a format character",
       {changed(keyRule(kK, 0, kX), [](Rule& r) { r.SourceLabel = "Ctrl\u200d+K"; })},
       "keyboard correction 1 has an invalid source label"},
      {"left and right control are one shortcut", {keyRule(kK, 0x01, kX), keyRule(kK, 0x10, 5)},
       "keyboard correction 2 duplicates a source shortcut"},
      {"duplicate found before the target",
       {keyRule(kK, 0x01, kX), changed(keyRule(kK, 0x01, kX), [](Rule& r) { r.TargetKind = "bogus"; })},
       "keyboard correction 2 duplicates a source shortcut"},
      {"other direction is no duplicate",
       {keyRule(kK, 0x01, kX), changed(keyRule(kK, 0x01, kX), [](Rule& r) { r.Direction = "linux>darwin"; })}, ""},
      {"target key 224", {keyRule(kK, 0, LeftControl)}, "keyboard correction 1 has an invalid target key"},
      {"target key 0", {keyRule(kK, 0, 0)}, "keyboard correction 1 has an invalid target key"},
      {"key with a text", {changed(keyRule(kK, 0, kX), [](Rule& r) { r.TargetText = "x"; })},
       "keyboard correction 1 has an invalid target key"},
      {"text of 17", {textRule("abcdefghijklmnopq")}, "keyboard correction 1 requires 1..16 printable characters"},
      {"text with a tab", {textRule("a\tb")}, "keyboard correction 1 requires 1..16 printable characters"},
      {"empty text", {textRule("")}, "keyboard correction 1 requires 1..16 printable characters"},
      {"text with modifiers", {changed(textRule("a"), [](Rule& r) { r.TargetModifiers = 1; })},
       "keyboard correction 1 requires 1..16 printable characters"},
      {"unknown action", {actionRule("print")}, "keyboard correction 1 has an invalid action"},
      {"action with a usage", {changed(actionRule("undo"), [](Rule& r) { r.TargetUsage = kX; })},
       "keyboard correction 1 has an invalid action"},
      {"unknown kind", {changed(keyRule(kK, 0, kX), [](Rule& r) { r.TargetKind = "macro"; })},
       "keyboard correction 1 has an invalid target kind"},
      {"numbered from one", {keyRule(kK, 0, kX), keyRule(kZ, 0, kX), keyRule(kX, 0, 0)},
       "keyboard correction 3 has an invalid target key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(ValidateRules(c.rules)), c.want);
  }
}

}  // namespace
}  // namespace vrel::keymap
