#include "keymap/keymap_json.h"

#include <gtest/gtest.h>

#include "keymap/usage.h"

namespace vrel::keymap {
namespace {

TEST(KeymapJson, RulesRoundTripWithOmissions) {
  const std::vector<Rule> rules = {
      {"windows>darwin", 29, 0x01, "Ctrl+Z", "action", "undo", 0, 0, ""},
      {"windows>darwin", 14, 0x10, "", "key", "", 27, 0x0A, ""},
      {"linux>windows", 4, 0, "", "text", "", 0, 0, "<é>"},
  };
  const std::string text = json::encode(rules).value();
  EXPECT_EQ(text,
            R"([{"direction":"windows\u003edarwin","source_usage":29,"source_modifiers":1,"source_label":"Ctrl+Z",)"
            R"("target_kind":"action","target_action":"undo"},)"
            R"({"direction":"windows\u003edarwin","source_usage":14,"source_modifiers":16,"target_kind":"key",)"
            R"("target_usage":27,"target_modifiers":10},)"
            R"({"direction":"linux\u003ewindows","source_usage":4,"source_modifiers":0,"target_kind":"text",)"
            R"("target_text":"\u003cé\u003e"}])");
  EXPECT_EQ(json::decode<std::vector<Rule>>(text, json::kStrict).value(), rules);
}

TEST(KeymapJson, RuleReadingIsStrict) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"unknown key", R"({"direction":"windows>linux","extra":1})", R"(json: unknown field "extra")"},
      {"modifier mask past 8 bits", R"({"source_modifiers":256})",
       R"(json: cannot unmarshal number 256 into field "source_modifiers" of type uint8)"},
      {"negative usage", R"({"source_usage":-4})",
       R"(json: cannot unmarshal number -4 into field "source_usage" of type uint16)"},
      {"fractional usage", R"({"target_usage":4.5})",
       R"(json: cannot unmarshal number 4.5 into field "target_usage" of type uint16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::decode<Rule>(c.text, json::kStrict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(KeymapJson, ProfileMapsKeyedByDecimalUsage) {
  DeviceProfile p;
  p.Revision = 7;
  p.Layout[20] = {"", "a", "A", "", ""};
  p.Layout[4] = {"", "q", "Q", "", ""};
  p.Layout[100] = {"<>", "", "", "", ""};
  p.Bindings[LeftShift] = {LeftAlt, "", "", "", ""};
  p.Bindings[56] = {0, "", "?", "", "¿"};
  const std::string text = json::encode(p).value();
  // Member names sorted as texts, like every map the system writes.
  EXPECT_EQ(text,
            R"({"revision":7,"layout":{"100":{"label":"\u003c\u003e"},"20":{"normal":"a","shift":"A"},)"
            R"("4":{"normal":"q","shift":"Q"}},"bindings":{"225":{"usage":226},"56":{"shift":"?","shift_alt":"¿"}}})");
  EXPECT_EQ(json::decode<DeviceProfile>(text, json::kStrict).value(), p);
}

TEST(KeymapJson, EmptyProfileMapsAreNull) {
  EXPECT_EQ(json::encode(DeviceProfile{}).value(), R"({"revision":0,"layout":null,"bindings":null})");
  for (const char* text : {R"({"revision":3,"layout":null,"bindings":null})", R"({"revision":3,"layout":{}})",
                           R"({"revision":3})"}) {
    SCOPED_TRACE(text);
    DeviceProfile p = json::decode<DeviceProfile>(text, json::kStrict).value();
    EXPECT_EQ(p.Revision, 3u);
    EXPECT_TRUE(p.Layout.empty());
    EXPECT_TRUE(p.Bindings.empty());
  }
}

TEST(KeymapJson, ProfileReadingIsStrict) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"key not a number", R"({"layout":{"a":{}}})", "json: cannot unmarshal number a into map key of type uint16"},
      {"key past 16 bits", R"({"layout":{"65536":{}}})",
       "json: cannot unmarshal number 65536 into map key of type uint16"},
      {"signed key", R"({"layout":{"+4":{}}})", "json: cannot unmarshal number +4 into map key of type uint16"},
      {"empty key", R"({"bindings":{"":{}}})", "json: cannot unmarshal number  into map key of type uint16"},
      {"same usage twice", R"({"layout":{"20":{},"020":{}}})", R"(json: duplicate field "020")"},
      {"unknown key in a legend", R"({"layout":{"20":{"normal":"a","caps":"A"}}})", R"(json: unknown field "caps")"},
      {"unknown key in a binding", R"({"bindings":{"20":{"text":"a"}}})", R"(json: unknown field "text")"},
      {"map not an object", R"({"layout":[]})", "json: cannot unmarshal array into value of type object"},
      {"negative revision", R"({"revision":-1})",
       R"(json: cannot unmarshal number -1 into field "revision" of type uint64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::decode<DeviceProfile>(c.text, json::kStrict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vrel::keymap
