#include "clipboardagent/protocol.h"

namespace vrel::clipboardagent {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Command& c) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("rename_prompt", c.renamePrompt));
  TRY(r.field("diagnostics", c.diagnostics));
  TRY(r.field("expected_sequence", c.expectedSequence));
  TRY(r.field("kind", c.kind));
  TRY(r.field("paths", c.paths));
  TRY(r.field("command", c.command));
  TRY(r.field("request_id", c.requestId));
  TRY(r.field("text_b64", c.textB64));
  TRY(r.field("image_b64", c.imageB64));
  TRY(r.field("marker", c.marker));
  return r.finish();
}

Result<Command> decodeCommand(std::string line) {
  static constexpr json::Mode kRequestMode{.unknownKeys = json::UnknownKeys::kError,
                                           .keyMatch = json::KeyMatch::kExact,
                                           .duplicates = json::Duplicates::kLastWins,
                                           .trailing = json::Trailing::kIgnore,
                                           .invalidUtf8 = json::InvalidUtf8::kReplace};
  return json::decodeTaking<Command>(std::move(line), kRequestMode);
}

void encodeJson(json::Writer& w, const Response& r) {
  auto o = w.object();
  o.omitEmpty("diagnostic", r.diagnostic);
  o.omitEmpty("kind", r.kind);
  o.omitEmpty("paths", r.paths);
  o.omitEmpty("event", r.event);
  o.omitEmpty("request_id", r.requestId);
  o.omitEmpty("ok", r.ok);
  o.omitEmpty("reason", r.reason);
  o.omitEmptyBase64(kTextKey, r.text);
  o.omitEmpty("marker", r.marker);
  o.omitEmpty("bytes", r.bytes);
  o.omitEmpty("sequence", r.sequence);
  o.omitEmpty("level", r.level);
  o.omitEmpty("message", r.message);
}

}  // namespace vrel::clipboardagent
