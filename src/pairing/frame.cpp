#include "pairing/frame.h"

#include <fmt/format.h>

#include "base/encoding.h"
#include "lanline/frame_mode.h"

namespace vrel::pairing {

using lanline::kPeerFrameMode;

void encodeJson(json::Writer& w, const Message& m) {
  auto o = w.object();
  o.field("v", m.v);
  o.field("type", m.type);
  o.omitEmpty("name", m.name);
  o.omitEmpty("platform", m.platform);
  o.omitEmpty("nonce", m.nonce);
  o.omitEmpty("request_id", m.request_id);
  o.omitEmpty("code", m.code);
  o.omitEmpty("secret", m.secret);
  o.omitEmpty("commitment", m.commitment);
  o.omitEmpty("reason", m.reason);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Message& m) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("v", m.v));
  TRY(r.field("type", m.type));
  TRY(r.field("name", m.name));
  TRY(r.field("platform", m.platform));
  TRY(r.field("nonce", m.nonce));
  TRY(r.field("request_id", m.request_id));
  TRY(r.field("code", m.code));
  TRY(r.field("secret", m.secret));
  TRY(r.field("commitment", m.commitment));
  TRY(r.field("reason", m.reason));
  return r.finish();
}

Result<std::string> encodeFrame(const Message& m) {
  std::string text = TRY(json::encode(m));
  if (text.size() + 1 > MaxFrameSize) return Error(std::string(kErrFrameTooLarge));
  text.push_back('\n');
  return text;
}

Result<Message> decodeFrame(std::string_view line) {
  if (line.empty() || line.size() > MaxFrameSize) return Error(std::string(kErrFrameSize));
  const json::Prefix first = TRY(json::parseFirst(line, kPeerFrameMode.invalidUtf8));
  // Absent keys must not read as valid: "v" starts at zero here, not at the version.
  Message m{.v = 0};
  TRY(json::decodeValue(first.value, kPeerFrameMode, m));
  if (m.v != ProtocolVersion || m.type.empty()) return Error(std::string(kErrVersionOrType));
  return m;
}

Result<std::string> decodeExact(std::string_view text, size_t length, std::string_view label) {
  auto bytes = label == "request id" ? base64::decodeRawUrl(text) : base64::decodeRaw(text);
  if (!bytes || bytes->size() != length) {
    return Error(fmt::format("{} must contain exactly {} bytes", label, length));
  }
  return std::move(*bytes);
}

}  // namespace vrel::pairing
