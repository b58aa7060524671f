#include "engine/commands/command.h"

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

TEST(CommandLine, RefusesWhatTheRecordDoesNotDefine) {
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"empty line", ""},
      {"blanks only", "   \t "},
      {"unknown key", R"({"command":"stop","peer":"x"})"},
      {"command as a number", R"({"command":5})"},
      {"text as a boolean", R"({"command":"pair","peer_id":true})"},
      {"boolean as a text", R"({"command":"pair_decision","accept":"true"})"},
      {"integer with a fraction", R"({"command":"set_config","transfer_limit_mib":1.5})"},
      {"key usage above 16 bits", R"({"command":"keyboard_preview","key_usage":65536})"},
      {"negative window id", R"({"command":"drag_offer","window_id":-1})"},
      {"override above 16 bits", R"({"command":"set_config","keyboard_overrides":{"a":70000}})"},
      {"unknown key inside a screen", R"({"command":"group_config","group_layout":[{"id":"a","z":1}]})"},
      {"an array, not an object", R"(["command"])"},
      {"a text, not an object", R"("stop")"},
      {"broken object", R"({"command":"stop")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeCommand(c.line));
  }
}

TEST(CommandLine, ReadsKeysInAnyCaseWithTheLastDuplicateAndIgnoresTrailingText) {
  auto c = decodeCommand(R"({"Command":"start","PEER_ID":"ABC","edge":"left","edge":"right"} trailing {)");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->Command, "start");
  EXPECT_EQ(c->PeerID, "ABC");
  EXPECT_EQ(c->Edge, "right");
}

TEST(CommandLine, TellsLeftOutApartFromFalseZeroAndEmpty) {
  auto absent = decodeCommand(R"({"command":"set_config","paths":null})");
  ASSERT_TRUE(absent) << absent.error().text();
  EXPECT_FALSE(absent->Accept);
  EXPECT_FALSE(absent->MouseScale);
  EXPECT_FALSE(absent->TransferLimitMiB);
  EXPECT_FALSE(absent->KeyboardRules);
  EXPECT_FALSE(absent->KeyboardOverrides);
  EXPECT_FALSE(absent->GroupLayout);
  EXPECT_FALSE(absent->Paths);
  EXPECT_FALSE(absent->Capture);

  auto given = decodeCommand(
      R"({"command":"set_config","accept":false,"mouse_scale":0,"transfer_limit_mib":0,)"
      R"("keyboard_rules":[],"keyboard_overrides":{},"group_layout":[],"paths":[],"capture":false})");
  ASSERT_TRUE(given) << given.error().text();
  EXPECT_EQ(given->Accept, false);
  EXPECT_EQ(given->MouseScale, 0.0);
  EXPECT_EQ(given->TransferLimitMiB, 0);
  ASSERT_TRUE(given->KeyboardRules);
  EXPECT_TRUE(given->KeyboardRules->empty());
  ASSERT_TRUE(given->KeyboardOverrides);
  EXPECT_TRUE(given->KeyboardOverrides->empty());
  ASSERT_TRUE(given->GroupLayout);
  EXPECT_TRUE(given->GroupLayout->empty());
  ASSERT_TRUE(given->Paths);
  EXPECT_TRUE(given->Paths->empty());
  EXPECT_EQ(given->Capture, false);
}

TEST(CommandLine, ReadsNestedRecordsAndTheWideIntegers) {
  auto c = decodeCommand(
      R"({"command":"drag_offer","window_id":18446744073709551615,"key_usage":65535,"key_layer":-2,)"
      R"("paths":["C:\\a.txt","/tmp/b"],"group_layout":[{"id":"x","name":"Poste","x":1,"y":0}],)"
      R"("keyboard_overrides":{"windows>darwin:0x64":53},"workshop_id":"w1","key_observe":true})");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->WindowID, 18446744073709551615u);
  EXPECT_EQ(c->KeyUsage, 65535);
  EXPECT_EQ(c->KeyLayer, -2);
  EXPECT_EQ(*c->Paths, (std::vector<std::string>{"C:\\a.txt", "/tmp/b"}));
  ASSERT_EQ(c->GroupLayout->size(), 1u);
  EXPECT_EQ((*c->GroupLayout)[0].Name, "Poste");
  EXPECT_EQ((*c->GroupLayout)[0].X, 1);
  EXPECT_EQ(c->KeyboardOverrides->at("windows>darwin:0x64"), 53);
  EXPECT_EQ(c->WorkshopID, "w1");
  EXPECT_TRUE(c->KeyObserve);
}

TEST(CommandLine, NullOrNoCommandNamesTheEmptyCommand) {
  for (std::string_view line : {"null", "{}", R"({"command":null})"}) {
    SCOPED_TRACE(line);
    auto c = decodeCommand(line);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->Command, "");
  }
}

TEST(CommandLine, InvalidUtf8ReadsAsReplacementCharacter) {
  auto c = decodeCommand("{\"command\":\"pair\",\"peer_id\":\"a\xff\"}");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->PeerID, "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vrel::engine
