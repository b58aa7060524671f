#include "clipboardagent/protocol.h"

#include <gtest/gtest.h>

namespace vrel::clipboardagent {
namespace {

TEST(Response, KeysInOrderAndOnlyWhenSet) {
  Response full;
  sessiondiag::Trace trace;
  trace.operation = sessiondiag::kChange;
  full.diagnostic = trace;
  full.kind = "files";
  full.paths = {"C:\\a.txt"};
  full.event = "change";
  full.requestId = 7;
  full.ok = true;
  full.reason = "r";
  full.text = "a";
  full.marker = "m";
  full.bytes = 1;
  full.sequence = 9;
  full.level = "warning";
  full.message = "x<y";
  const std::string text = json::encode(full).value();
  // Each key after the one before it (the trace holds keys of its own, before "kind").
  size_t from = text.find("},\"kind\"");
  ASSERT_NE(from, std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"diagnostic":{)"));
  for (const char* key : {"\"kind\"", "\"paths\"", "\"event\"", "\"request_id\"", "\"ok\"", "\"reason\"",
                          "\"text_b64\"", "\"marker\"", "\"bytes\"", "\"sequence\"", "\"level\"", "\"message\""}) {
    SCOPED_TRACE(key);
    from = text.find(key, from);
    ASSERT_NE(from, std::string::npos);
  }
  EXPECT_NE(text.find(R"("message":"x\u003cy")"), std::string::npos);

  EXPECT_EQ(json::encode(Response{}).value(), "{}");
  Response refused;
  refused.requestId = 3;
  refused.reason = "Commande clipboard inconnue";
  refused.sequence = 12;
  EXPECT_EQ(json::encode(refused).value(), R"({"request_id":3,"reason":"Commande clipboard inconnue","sequence":12})");
}

TEST(Command, DecodedStrictly) {
  struct Case {
    const char* name;
    std::string line;
    bool valid;
  };
  const Case cases[] = {
      {"ping", R"({"command":"ping","request_id":1})", true},
      {"every key",
       R"({"rename_prompt":true,"diagnostics":false,"expected_sequence":5,"kind":"files","paths":["a"],)"
       R"("command":"write_files","request_id":2,"text_b64":"","image_b64":"","marker":"m"})",
       true},
      {"unknown key", R"({"command":"ping","request_id":1,"extra":1})", false},
      {"key in another case", R"({"Command":"ping","request_id":1})", false},
      {"wrong type", R"({"command":"ping","request_id":"1"})", false},
      {"negative id", R"({"command":"ping","request_id":-1})", false},
      {"fraction", R"({"command":"ping","request_id":1.5})", false},
      {"paths not a list", R"({"command":"write_files","paths":"a"})", false},
      {"boolean as number", R"({"command":"configure_diagnostics","diagnostics":1})", false},
      {"empty line", "", false},
      {"not JSON", "ping", false},
      {"a list", "[]", false},
      {"text after the first value", R"({"command":"ping","request_id":1} {"x":1})", true},
      {"repeated key", R"({"command":"quit","command":"ping","request_id":1})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeCommand(c.line).has_value(), c.valid);
  }

  const Command repeated = decodeCommand(R"({"command":"quit","command":"ping","request_id":18446744073709551615})").value();
  EXPECT_EQ(repeated.command, "ping");
  EXPECT_EQ(repeated.requestId, UINT64_MAX);
  EXPECT_FALSE(decodeCommand(R"({"command":"write_files"})")->expectedSequence);
  EXPECT_FALSE(decodeCommand(R"({"command":"write_files","expected_sequence":null})")->expectedSequence);
  EXPECT_EQ(decodeCommand(R"({"command":"write_files","expected_sequence":0})")->expectedSequence, 0u);
}

}  // namespace
}  // namespace vrel::clipboardagent
