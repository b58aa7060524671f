#include "keymap/mapper.h"

#include <gtest/gtest.h>

namespace vrel::keymap {
namespace {

constexpr uint16_t kA = 4, kC = 6, kK = 14, kX = 27, kZ = 29;

Output press(uint16_t u) { return keyOutput(u, true); }
Output release(uint16_t u) { return keyOutput(u, false); }
Output repeat(uint16_t u) { return keyOutput(u, true, true); }
Output text(std::string t) { return textOutput(0, std::move(t), ""); }
Output action(std::string a) { return textOutput(0, "", std::move(a)); }

using Outputs = std::vector<Output>;

// One key event and what it must send.
struct Step {
  uint16_t usage;
  bool down;
  bool repeat;
  Outputs want;
};

struct Scenario {
  const char* name;
  std::string source, target, profile;
  Overrides overrides;
  std::vector<Rule> rules;
  std::vector<Step> steps;
};

void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  Mapper m(s.source, s.target);
  for (size_t i = 0; i < s.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const Step& step = s.steps[i];
    EXPECT_EQ(m.Handle(step.usage, step.down, step.repeat, s.profile, s.overrides, s.rules), step.want);
  }
}

const Rule kUndo{"windows>darwin", kZ, 0x01, "", "action", "undo", 0, 0, ""};
const Rule kControlKToShiftCommandX{"windows>darwin", kK, 0x01, "", "key", "", kX, 0x0A, ""};
const Rule kTextOnA{"windows>darwin", kA, 0x00, "", "text", "", 0, 0, "«»"};

TEST(Mapper, Scenarios) {
  const Scenario scenarios[] = {
      {"control becomes command, releases in order", "windows", "darwin", "fr-azerty", {}, {},
       {{LeftControl, true, false, {press(LeftGUI)}},
        {kC, true, false, {press(kC)}},
        {kC, false, false, {release(kC)}},
        {LeftControl, false, false, {release(LeftGUI)}}}},
      {"physical profile keeps control", "windows", "darwin", "physical", {}, {},
       {{LeftControl, true, false, {press(LeftControl)}}}},
      {"override applies", "windows", "darwin", "fr-azerty", {{"windows>darwin:0xe0", LeftAlt}}, {},
       {{LeftControl, true, false, {press(LeftAlt)}}}},
      {"upper-case override ignored", "windows", "darwin", "fr-azerty", {{"windows>darwin:0xE0", LeftAlt}}, {},
       {{LeftControl, true, false, {press(LeftGUI)}}}},
      {"windows to linux", "windows", "linux", "fr-azerty", {}, {},
       {{LeftControl, true, false, {press(LeftControl)}}}},
      {"linux to windows", "linux", "windows", "fr-azerty", {}, {}, {{LeftGUI, true, false, {press(LeftGUI)}}}},
      {"action rule with the right control", "windows", "darwin", "fr-azerty", {}, {kUndo},
       {{RightControl, true, false, {press(RightGUI)}},
        {kZ, true, false, {release(RightGUI), action("undo"), press(RightGUI)}},
        {kZ, false, false, {}},
        {RightControl, false, false, {release(RightGUI)}}}},
      {"action rule needs exactly its modifiers", "windows", "darwin", "fr-azerty", {}, {kUndo},
       {{LeftControl, true, false, {press(LeftGUI)}},
        {LeftShift, true, false, {press(LeftShift)}},
        {kZ, true, false, {press(kZ)}}}},
      {"corrected key with its own modifiers", "windows", "darwin", "fr-azerty", {}, {kControlKToShiftCommandX},
       {{LeftControl, true, false, {press(LeftGUI)}},
        {kK, true, false, {press(LeftShift), press(kX)}},
        {kK, false, false, {release(kX), release(LeftShift)}},
        {LeftControl, false, false, {release(LeftGUI)}}}},
      {"text rule types once per repeat", "windows", "darwin", "fr-azerty", {}, {kTextOnA},
       {{kA, true, false, {text("«»")}},
        {kA, true, true, {text("«»")}},
        {kA, true, true, {text("«»")}},
        {kA, false, false, {}}}},
      {"text typed without the held modifiers", "windows", "linux", "fr-azerty", {},
       {{"windows>linux", kA, 0x02, "", "text", "", 0, 0, "@"}},
       {{RightShift, true, false, {press(RightShift)}},
        {kA, true, false, {release(RightShift), text("@"), press(RightShift)}}}},
      {"duplicate press ignored", "windows", "darwin", "fr-azerty", {}, {},
       {{kC, true, false, {press(kC)}}, {kC, true, false, {}}, {kC, false, false, {release(kC)}}}},
      {"auto-repeat of an ordinary key", "windows", "darwin", "fr-azerty", {}, {},
       {{kC, true, false, {press(kC)}}, {kC, true, true, {repeat(kC)}}}},
      {"auto-repeat of a key not yet held is a press", "windows", "darwin", "fr-azerty", {}, {},
       {{kC, true, true, {press(kC)}}}},
      {"auto-repeat of a modifier is a press", "windows", "darwin", "fr-azerty", {}, {},
       {{LeftShift, true, true, {press(LeftShift)}}, {LeftShift, true, true, {}}}},
      {"release of a key never pressed", "windows", "darwin", "fr-azerty", {}, {}, {{kC, false, false, {}}}},
      {"two keys release before modifiers, modifiers press first", "darwin", "windows", "fr-azerty", {}, {},
       {{kA, true, false, {press(kA)}},
        {LeftGUI, true, false, {press(LeftControl)}},
        {LeftAlt, true, false, {press(LeftAlt)}},
        {kA, false, false, {release(kA)}}}},
  };
  for (const Scenario& s : scenarios) run(s);
}

TEST(Mapper, HeldKeyKeepsItsTranslation) {
  Mapper m("windows", "darwin");
  std::vector<Rule> rules = {kControlKToShiftCommandX};
  EXPECT_EQ(m.Handle(LeftControl, true, false, "fr-azerty", {}, rules), Outputs{press(LeftGUI)});
  EXPECT_EQ(m.Handle(kK, true, false, "fr-azerty", {}, rules), (Outputs{press(LeftShift), press(kX)}));
  rules.clear();
  // The rule is gone, the held key still repeats and releases as corrected.
  EXPECT_EQ(m.Handle(kK, true, true, "fr-azerty", {}, rules), Outputs{repeat(kX)});
  EXPECT_EQ(m.Handle(kK, false, false, "fr-azerty", {}, rules), (Outputs{release(kX), release(LeftShift)}));
  // A new press under the new settings is plain.
  EXPECT_EQ(m.Handle(kK, true, false, "physical", {}, rules), (Outputs{release(LeftGUI), press(LeftControl), press(kK)}));
}

TEST(Mapper, ResetForgetsWithoutOutput) {
  Mapper m("windows", "darwin");
  EXPECT_EQ(m.Handle(LeftControl, true, false, "fr-azerty", {}, {}), Outputs{press(LeftGUI)});
  EXPECT_EQ(m.Handle(kC, true, false, "fr-azerty", {}, {}), Outputs{press(kC)});
  m.Reset();
  EXPECT_EQ(m.Handle(kC, false, false, "fr-azerty", {}, {}), Outputs{});
  EXPECT_EQ(m.Handle(kC, true, false, "fr-azerty", {}, {}), Outputs{press(kC)});  // no Command held any more
}

}  // namespace
}  // namespace vrel::keymap
