// The agent's two line formats: the requests the node writes on the agent's standard input and
// the replies and events the agent writes on its standard output, one JSON object a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sessiondiag/trace.h"

namespace vrel::clipboardagent {

// A request line, with the line feed, holds at most this much: an image of 64 MiB in Base64
// with the rest of its request.
inline constexpr size_t kRequestLineLimit = 94'371'840;
// The key of a text change's Base64.
inline constexpr std::string_view kTextKey = "text_b64";

// Request names.
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kConfigureDiagnostics = "configure_diagnostics";
inline constexpr std::string_view kConfigureFilePrompt = "configure_file_prompt";
inline constexpr std::string_view kWriteText = "write_text";
inline constexpr std::string_view kWriteFiles = "write_files";
inline constexpr std::string_view kWriteImageData = "write_image_data";
inline constexpr std::string_view kDiscardPending = "discard_pending";
inline constexpr std::string_view kQuit = "quit";

// Event names and the kinds of a change.
inline constexpr std::string_view kEventChange = "change";
inline constexpr std::string_view kEventFileRenamed = "file_renamed";
inline constexpr std::string_view kEventLog = "log";
inline constexpr std::string_view kEventDiagnostic = "diagnostic";
inline constexpr std::string_view kKindUnsupported = "unsupported";
inline constexpr std::string_view kLevelError = "error";
inline constexpr std::string_view kLevelWarning = "warning";

// One request. Decoded strictly: a key that is not a member, or a value of the wrong type,
// makes the line invalid.
struct Command {
  bool renamePrompt = false;                 // "rename_prompt"
  bool diagnostics = false;                  // "diagnostics"
  std::optional<uint64_t> expectedSequence;  // "expected_sequence"; absent or null: no check
  std::string kind;
  std::vector<std::string> paths;
  std::string command;
  uint64_t requestId = 0;  // "request_id"
  std::string textB64;     // "text_b64", standard Base64 without padding
  std::string imageB64;    // "image_b64", standard Base64 without padding
  std::string marker;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Command& c);

// One request line: keys as written, the last of a repeated key wins, text after the first
// value is ignored, invalid UTF-8 in a text reads as U+FFFD. A text or image of megabytes keeps
// the line's memory.
Result<Command> decodeCommand(std::string line);

// One reply or event. Every key is written only when non-empty, non-zero or true, in the order
// of the members.
struct Response {
  std::optional<sessiondiag::Trace> diagnostic;
  std::string kind;
  std::vector<std::string> paths;
  std::string event;
  uint64_t requestId = 0;  // "request_id"
  bool ok = false;         // only ever written as true
  std::string reason;
  std::string text;  // written in Base64 as "text_b64"
  std::string marker;
  int64_t bytes = 0;
  uint64_t sequence = 0;
  std::string level;
  std::string message;
};

void encodeJson(json::Writer& w, const Response& r);

}  // namespace vrel::clipboardagent
