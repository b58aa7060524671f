#include "appkeys/rule_json.h"

#include <gtest/gtest.h>

namespace vrel::appkeys {
namespace {

TEST(RuleJson, RoundTripWithOmissions) {
  Rule full;
  full.Executable = "jeu.exe";
  full.Keys = {91, 65, 112};
  full.Enabled = true;
  full.Platform = "windows";
  full.Applications = {"jeu.exe", "lanceur.exe"};
  full.Replacements = {{112, 113}, {65, 66}};
  Rule bare;
  bare.Executable = "/usr/bin/jeu";
  bare.Keys = {4};
  const std::vector<Rule> rules = {full, bare};

  const std::string text = json::encode(rules).value();
  EXPECT_EQ(text,
            R"([{"executable":"jeu.exe","keys":[91,65,112],"enabled":true,"platform":"windows",)"
            R"("applications":["jeu.exe","lanceur.exe"],"replacements":{"112":113,"65":66}},)"
            R"({"executable":"/usr/bin/jeu","keys":[4],"enabled":false}])");
  EXPECT_EQ(json::decode<std::vector<Rule>>(text, json::kStrict).value(), rules);
}

TEST(RuleJson, StrictReading) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"unknown key", R"({"executable":"a.exe","keys":[65],"enabled":true,"hotkey":1})",
       R"(json: unknown field "hotkey")"},
      {"key past 16 bits", R"({"keys":[65536]})", R"(json: cannot unmarshal number 65536 into field "keys" of type uint16)"},
      {"replacement key not a number", R"({"replacements":{"A":66}})",
       "json: cannot unmarshal number A into map key of type uint16"},
      {"replacement value not a number", R"({"replacements":{"65":"B"}})",
       R"(json: cannot unmarshal string into field "65" of type uint16)"},
      {"enabled as text", R"({"enabled":"true"})", R"(json: cannot unmarshal string into field "enabled" of type bool)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::decode<Rule>(c.text, json::kStrict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  Rule nulls = json::decode<Rule>(R"({"executable":"a.exe","keys":null,"applications":null,"replacements":null})",
                                  json::kStrict)
                   .value();
  EXPECT_TRUE(nulls.Keys.empty());
  EXPECT_TRUE(nulls.Applications.empty());
  EXPECT_TRUE(nulls.Replacements.empty());
}

}  // namespace
}  // namespace vrel::appkeys
