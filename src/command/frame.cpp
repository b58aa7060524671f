#include "command/frame.h"

#include "lanline/frame_mode.h"

namespace vrel::command {

using lanline::kPeerFrameMode;

namespace {

// Data is carried as it is: its own keys are its reader's business.
constexpr json::Mode kDataMode{.unknownKeys = json::UnknownKeys::kIgnore,
                               .duplicates = json::Duplicates::kLastWins,
                               .invalidUtf8 = json::InvalidUtf8::kReplace};

// Keeps "data" apart from its absence, a JSON null included.
struct RawData {
  std::optional<json::Value> value;
};

Result<void> decodeJson(const json::Value& v, const json::Mode&, RawData& d) {
  d.value = v;
  return ok();
}

Result<void> decodeFields(const json::Value& v, Frame& f) {
  auto r = TRY(json::ObjectReader::open(v, kPeerFrameMode));
  RawData data;
  TRY(r.field("data", data));
  TRY(r.field("v", f.v));
  TRY(r.field("type", f.type));
  TRY(r.field("nonce", f.nonce));
  TRY(r.field("server_id", f.server_id));
  TRY(r.field("proof", f.proof));
  TRY(r.field("edge", f.edge));
  TRY(r.field("screen_offset", f.screen_offset));
  TRY(r.field("screen_local_scale", f.screen_local_scale));
  TRY(r.field("screen_remote_scale", f.screen_remote_scale));
  TRY(r.field("accepted", f.accepted));
  TRY(r.field("reason", f.reason));
  TRY(r.finish());
  if (data.value) f.data = TRY(json::encode(*data.value));
  return ok();
}

}  // namespace

Result<std::string> encodeFrame(const Frame& f) {
  std::optional<json::Value> data;
  if (!f.data.empty()) {
    auto parsed = json::parse(f.data, kDataMode);
    if (!parsed) return wrap(parsed.error(), "encode command data");
    data = std::move(*parsed);
  }
  json::Writer w;
  {
    auto o = w.object();
    if (data) o.field("data", *data);
    o.field("v", f.v);
    o.field("type", f.type);
    o.omitEmpty("nonce", f.nonce);
    o.omitEmpty("server_id", f.server_id);
    o.omitEmpty("proof", f.proof);
    o.omitEmpty("edge", f.edge);
    o.omitEmpty("screen_offset", f.screen_offset);
    o.omitEmpty("screen_local_scale", f.screen_local_scale);
    o.omitEmpty("screen_remote_scale", f.screen_remote_scale);
    if (f.accepted) o.field("accepted", *f.accepted);
    o.omitEmpty("reason", f.reason);
  }
  std::string text = TRY(std::move(w).finish());
  if (text.size() + 1 > MaxFrameSize) return Error(std::string(kErrFrameTooLarge));
  text.push_back('\n');
  return text;
}

Result<Frame> decodeFrame(std::string_view line) {
  if (line.empty()) return Error(std::string(kErrFrameSize));
  const json::Prefix first = TRY(json::parseFirst(line, kPeerFrameMode.invalidUtf8));
  // Absent keys must not read as valid: "v" starts at zero here, not at the version.
  Frame f{.v = 0};
  TRY(decodeFields(first.value, f));
  if (f.v != ProtocolVersion || f.type.empty()) return Error(std::string(kErrInvalidFrame));
  return f;
}

}  // namespace vrel::command
