// The two line formats between the node and its clipboard agent: the request line the node
// writes on the agent's standard input, and the output line the agent writes on its standard
// output (replies and unsolicited events).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64_line.h"
#include "base/json.h"
#include "base/result.h"
#include "clipboardadapter/event.h"

namespace vrel::clipboardadapter {

inline constexpr size_t kMaxTextBytes = 4u << 20;
// The key of a text's Base64, in requests and changes alike.
inline constexpr std::string_view kTextKey = "text_b64";
inline constexpr size_t kMaxImageBytes = 64u << 20;
inline constexpr size_t kMaxPaths = 10'000;
inline constexpr size_t kMaxPathBytes = 2u << 20;

// Keys are written in this order; the switches only when on, the texts and lists only when not
// empty, "expected_sequence" whenever set (0 included).
struct AgentCommand {
  bool renamePrompt = false;                  // "rename_prompt"
  bool diagnostics = false;                   // "diagnostics"
  std::optional<uint64_t> expectedSequence{};   // "expected_sequence"
  std::string kind{};
  std::vector<std::string> paths{};
  std::string command{};
  uint64_t requestID = 0;  // "request_id"
  // Written in Base64 as "text_b64": a view of the caller's text, which outlives the request.
  std::string_view text{};
  std::string imageB64{};    // "image_b64"
  std::string marker{};
};

// The encoded line, its line feed included.
Result<std::string> encodeRequestLine(const AgentCommand& command);
// The same, made piece by piece as it is written: a text of megabytes needs no line of its
// Base64 beside it.
Result<Base64Line> encodeRequestLineInPieces(AgentCommand command);

// Every key may be absent and then reads as empty, false or 0.
struct AgentMessage {
  json::Value diagnostic{};  // a diagnostic record, null when absent
  std::string kind{};
  std::vector<std::string> paths{};
  std::string event{};
  uint64_t requestID = 0;
  bool ok = false;
  std::string reason{};
  std::string textB64{};
  std::string marker{};
  int64_t bytes = 0;
  uint64_t sequence = 0;
  std::string level{};
  std::string message{};
};

// Keys match without regard to letter case; keys the node does not use are ignored. A text of
// megabytes keeps the line's memory.
Result<AgentMessage> decodeOutputLine(std::string line);

// What becomes of a "change" line.
struct ChangeOutcome {
  std::optional<Event> event{};  // the change to queue
  bool rejected = false;       // a text change that failed its checks: worth a warning
};
// Takes the message: a text is decoded where its Base64 lies.
ChangeOutcome changeFromMessage(AgentMessage message);

}  // namespace vrel::clipboardadapter
