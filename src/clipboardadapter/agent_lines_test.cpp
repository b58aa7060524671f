#include "clipboardadapter/agent_lines.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace vrel::clipboardadapter {
namespace {

TEST(RequestLine, KeysFollowTheFormatsOrderAndOmissions) {
  struct Case {
    std::string name;
    AgentCommand command;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"ping", {.command = "ping", .requestID = 1}, R"({"command":"ping","request_id":1})"},
      {"diagnostics off carries no switch",
       {.command = "configure_diagnostics", .requestID = 2},
       R"({"command":"configure_diagnostics","request_id":2})"},
      {"diagnostics on",
       {.diagnostics = true, .command = "configure_diagnostics", .requestID = 3},
       R"({"diagnostics":true,"command":"configure_diagnostics","request_id":3})"},
      {"rename prompt on",
       {.renamePrompt = true, .command = "configure_file_prompt", .requestID = 4},
       R"({"rename_prompt":true,"command":"configure_file_prompt","request_id":4})"},
      {"write_files begins with what it writes, expected sequence 0 included",
       {.expectedSequence = 0, .kind = "files", .paths = {"C:\\a.txt"}, .command = "write_files", .requestID = 5,
        .marker = "m"},
       R"({"expected_sequence":0,"kind":"files","paths":["C:\\a.txt"],"command":"write_files","request_id":5,"marker":"m"})"},
      {"write_text without marker",
       {.command = "write_text", .requestID = 6, .text = "h\xC3\xA9"},
       R"({"command":"write_text","request_id":6,"text_b64":"aMOp"})"},
      {"write_image_data",
       {.command = "write_image_data", .requestID = 7, .imageB64 = "iVBO"},
       R"({"command":"write_image_data","request_id":7,"image_b64":"iVBO"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeRequestLine(c.command).value(), c.line + "\n");
  }
}

TEST(OutputLine, KeysMatchWithoutCaseAndUnknownOnesAreIgnored) {
  auto m = decodeOutputLine(R"({"Request_ID":7,"OK":true,"sequence":12,"future":[1,2],"reason":"x"})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->requestID, 7u);
  EXPECT_TRUE(m->ok);
  EXPECT_EQ(m->sequence, 12u);
  EXPECT_EQ(m->reason, "x");

  auto diagnostic = decodeOutputLine(R"({"event":"diagnostic","diagnostic":{"id":3,"operation":"open"}})");
  ASSERT_TRUE(diagnostic);
  EXPECT_EQ(json::encode(diagnostic->diagnostic).value(), R"({"id":3,"operation":"open"})");

  for (std::string_view bad : {"not json", R"({"request_id":"7"})", R"({"sequence":-1})", "[1]", R"({"ok":true} x)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeOutputLine(std::string(bad)));
  }
}

AgentMessage textChange(std::string_view b64, int64_t bytes) {
  return AgentMessage{.event = "change", .textB64 = std::string(b64), .marker = "mk", .bytes = bytes, .sequence = 9};
}

TEST(Change, KindsAndTheirBounds) {
  const std::string bigText(kMaxTextBytes + 1, 'a');
  const std::vector<std::string> tooMany(kMaxPaths + 1, "p");
  const std::vector<std::string> tooLong = {std::string(kMaxPathBytes, 'p'), "q"};
  const std::vector<std::string> longest = {std::string(kMaxPathBytes - 1, 'p'), "q"};
  struct Case {
    std::string name;
    AgentMessage message;
    std::optional<Event> event;
    bool rejected;
  };
  const std::vector<Case> cases = {
      {"unsupported keeps marker and sequence",
       {.kind = "unsupported", .event = "change", .marker = "mk", .sequence = 4},
       Event{.Kind = "unsupported", .Marker = "mk", .LocalSequence = 4}, false},
      {"files", {.kind = "files", .paths = {"a", "b"}, .event = "change", .sequence = 5},
       Event{.Kind = "files", .Paths = {"a", "b"}, .LocalSequence = 5}, false},
      {"formats at the path text limit", {.kind = "formats", .paths = longest, .event = "change", .sequence = 6},
       Event{.Kind = "formats", .Paths = longest, .LocalSequence = 6}, false},
      {"no paths", {.kind = "image", .event = "change"}, std::nullopt, false},
      {"too many paths", {.kind = "files", .paths = tooMany, .event = "change"}, std::nullopt, false},
      {"too much path text", {.kind = "files", .paths = tooLong, .event = "change"}, std::nullopt, false},
      {"text", textChange("aMOp", 3), Event{.Kind = "text", .Text = "hé", .Marker = "mk", .Bytes = 3, .LocalSequence = 9},
       false},
      {"unknown kind reads as text", {.kind = "rtf", .event = "change", .textB64 = "YQ", .bytes = 1},
       Event{.Kind = "text", .Text = "a", .Bytes = 1}, false},
      {"bytes differ from the decoded length", textChange("aMOp", 4), std::nullopt, true},
      {"padded base64", textChange("YQ==", 1), std::nullopt, true},
      {"not UTF-8", textChange(base64::encodeRaw("\xff\xfe"), 2), std::nullopt, true},
      {"over 4 MiB", textChange(base64::encodeRaw(bigText), static_cast<int64_t>(bigText.size())), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangeOutcome outcome = changeFromMessage(c.message);
    EXPECT_EQ(outcome.event, c.event);
    EXPECT_EQ(outcome.rejected, c.rejected);
  }
}

}  // namespace
}  // namespace vrel::clipboardadapter
