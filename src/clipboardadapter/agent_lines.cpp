#include "clipboardadapter/agent_lines.h"

#include <utility>

#include "base/encoding.h"
#include "base/utf8.h"

namespace vrel::clipboardadapter {

void encodeJson(json::Writer& w, const AgentCommand& c) {
  auto o = w.object();
  o.omitEmpty("rename_prompt", c.renamePrompt);
  o.omitEmpty("diagnostics", c.diagnostics);
  o.omitEmpty("expected_sequence", c.expectedSequence);
  o.omitEmpty("kind", c.kind);
  o.omitEmpty("paths", c.paths);
  o.field("command", c.command);
  o.field("request_id", c.requestID);
  o.omitEmptyBase64(kTextKey, c.text);
  o.omitEmpty("image_b64", c.imageB64);
  o.omitEmpty("marker", c.marker);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, AgentMessage& m) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("diagnostic", m.diagnostic));
  TRY(r.field("kind", m.kind));
  TRY(r.field("paths", m.paths));
  TRY(r.field("event", m.event));
  TRY(r.field("request_id", m.requestID));
  TRY(r.field("ok", m.ok));
  TRY(r.field("reason", m.reason));
  TRY(r.field(kTextKey, m.textB64));
  TRY(r.field("marker", m.marker));
  TRY(r.field("bytes", m.bytes));
  TRY(r.field("sequence", m.sequence));
  TRY(r.field("level", m.level));
  TRY(r.field("message", m.message));
  return r.finish();
}

Result<std::string> encodeRequestLine(const AgentCommand& command) {
  std::string line = TRY(json::encode(command));
  line.push_back('\n');
  return line;
}

Result<Base64Line> encodeRequestLineInPieces(AgentCommand command) {
  const std::string_view text = std::exchange(command.text, command.text.empty() ? "" : Base64Line::kStandIn);
  std::string around = TRY(encodeRequestLine(command));
  return Base64Line::around(std::move(around), kTextKey, text);
}

Result<AgentMessage> decodeOutputLine(std::string line) {
  static constexpr json::Mode kAgentOutput{.unknownKeys = json::UnknownKeys::kIgnore,
                                           .keyMatch = json::KeyMatch::kCaseInsensitive,
                                           .duplicates = json::Duplicates::kLastWins,
                                           .trailing = json::Trailing::kError,
                                           .invalidUtf8 = json::InvalidUtf8::kReplace};
  return json::decodeTaking<AgentMessage>(std::move(line), kAgentOutput);
}

namespace {

bool pathsWithinBounds(const std::vector<std::string>& paths) {
  if (paths.empty() || paths.size() > kMaxPaths) return false;
  size_t total = 0;
  for (const std::string& path : paths) {
    total += path.size();
    if (total > kMaxPathBytes) return false;
  }
  return true;
}

}  // namespace

ChangeOutcome changeFromMessage(AgentMessage m) {
  if (m.kind == kKindUnsupported) {
    return {.event = Event{.Kind = std::string(kKindUnsupported), .Marker = m.marker, .LocalSequence = m.sequence}};
  }
  if (m.kind == kKindFiles || m.kind == kKindImage || m.kind == kKindFormats) {
    if (!pathsWithinBounds(m.paths)) return {};
    return {.event = Event{.Kind = m.kind, .Paths = m.paths, .Marker = m.marker, .LocalSequence = m.sequence}};
  }
  // Decoded where its digits lie: the text takes the memory of its Base64, not fresh memory.
  std::string& text = m.textB64;
  if (!base64::decodeRawInPlace(text) || static_cast<int64_t>(text.size()) != m.bytes ||
      text.size() > kMaxTextBytes || !utf8::valid(text)) {
    return {.rejected = true};
  }
  const auto bytes = static_cast<int64_t>(text.size());
  return {.event = Event{.Kind = std::string(kKindText),
                         .Text = std::move(text),
                         .Marker = std::move(m.marker),
                         .Bytes = bytes,
                         .LocalSequence = m.sequence}};
}

}  // namespace vrel::clipboardadapter
