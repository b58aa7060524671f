#include "clipboardproto/frame.h"

#include "base/base64_line.h"
#include "base/json.h"
#include "lanline/frame_mode.h"

namespace vrel::clipboardproto {

namespace {

constexpr std::string_view kTextKey = "text_b64";

}  // namespace

// Each member read once, so that a frame's text moves out of its parsed line.
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Wire& f) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("manifest", f.Manifest));
  TRY(r.field("v", f.Version));
  TRY(r.field("type", f.Type));
  TRY(r.field("nonce", f.Nonce));
  TRY(r.field("server_id", f.ServerID));
  TRY(r.field("proof", f.Proof));
  TRY(r.field("origin", f.Origin));
  TRY(r.field("revision", f.Revision));
  TRY(r.field("sequence", f.Sequence));
  TRY(r.field("hash", f.Hash));
  TRY(r.field(kTextKey, f.TextB64));
  TRY(r.field("bytes", f.Bytes));
  TRY(r.field("accepted", f.Accepted));
  TRY(r.field("reason", f.Reason));
  return r.finish();
}

namespace {

bool onlyWhiteSpace(std::string_view rest) {
  return rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Result<std::string> encodeWire(const Wire& f) {
  json::Writer w;
  {
    auto o = w.object();
    o.omitEmpty("manifest", f.Manifest);
    o.field("v", f.Version);
    o.field("type", f.Type);
    o.omitEmpty("nonce", f.Nonce);
    o.omitEmpty("server_id", f.ServerID);
    o.omitEmpty("proof", f.Proof);
    o.omitEmpty("origin", f.Origin);
    o.omitEmpty("revision", f.Revision);
    o.omitEmpty("sequence", f.Sequence);
    o.omitEmpty("hash", f.Hash);
    o.omitEmpty(kTextKey, f.TextB64);
    o.omitEmpty("bytes", f.Bytes);
    o.omitEmpty("accepted", f.Accepted);
    o.omitEmpty("reason", f.Reason);
  }
  std::string text = TRY(std::move(w).finish());
  if (text.size() + 1 > MaxFrameSize) return Error(std::string(kErrFrameTooLarge));
  text.push_back('\n');
  return text;
}

Result<Wire> decodeWire(std::string line) {
  if (line.empty()) return Error(std::string(kErrFrameSize));
  json::TakenPrefix first = TRY(json::parseFirstTaking(std::move(line), lanline::kPeerFrameMode.invalidUtf8));
  Wire f{.Version = 0};
  TRY(json::decodeValueTaking(std::move(first.value), lanline::kPeerFrameMode, f));
  if (!onlyWhiteSpace(first.rest)) return Error(std::string(kErrTrailingData));
  if (f.Version != Version || f.Type.empty()) return Error(std::string(kErrInvalidFrame));
  return f;
}

lanline::LineConn openLines(net::Conn& conn, const Context& ctx) {
  return lanline::LineConn(conn, ctx, MaxFrameSize, kFrameWriteTimeout, kLineStartBytes);
}

Result<Wire> read(lanline::LineConn& lines) {
  return decodeWire(TRY(lines.readLine()));
}

Result<void> write(lanline::LineConn& lines, const Wire& frame) {
  const std::string text = TRY(encodeWire(frame));
  return lines.writeFrame(text);
}

Result<void> writeWithText(lanline::LineConn& lines, Wire frame, std::string_view text) {
  if (text.empty()) {
    frame.TextB64.clear();
    return write(lines, frame);
  }
  frame.TextB64.assign(Base64Line::kStandInDigits);
  Base64Line line = TRY(Base64Line::around(TRY(encodeWire(frame)), kTextKey, text));
  if (line.size() > MaxFrameSize) return Error(std::string(kErrFrameTooLarge));
  return lines.writeFrameInPieces([&] { return line.next(); });
}

}  // namespace vrel::clipboardproto
