#include "clipboardproto/frame.h"

#include "base/json.h"
#include "lanline/frame_mode.h"

namespace vrel::clipboardproto {

namespace {

Result<void> decodeFields(const json::Value& v, Wire& f) {
  auto r = TRY(json::ObjectReader::open(v, lanline::kPeerFrameMode));
  TRY(r.field("manifest", f.Manifest));
  TRY(r.field("v", f.Version));
  TRY(r.field("type", f.Type));
  TRY(r.field("nonce", f.Nonce));
  TRY(r.field("server_id", f.ServerID));
  TRY(r.field("proof", f.Proof));
  TRY(r.field("origin", f.Origin));
  TRY(r.field("revision", f.Revision));
  TRY(r.field("hash", f.Hash));
  TRY(r.field("text_b64", f.TextB64));
  TRY(r.field("bytes", f.Bytes));
  TRY(r.field("accepted", f.Accepted));
  TRY(r.field("reason", f.Reason));
  return r.finish();
}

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
    o.omitEmpty("hash", f.Hash);
    o.omitEmpty("text_b64", f.TextB64);
    o.omitEmpty("bytes", f.Bytes);
    o.omitEmpty("accepted", f.Accepted);
    o.omitEmpty("reason", f.Reason);
  }
  std::string text = TRY(std::move(w).finish());
  if (text.size() + 1 > MaxFrameSize) return Error(std::string(kErrFrameTooLarge));
  text.push_back('\n');
  return text;
}

Result<Wire> decodeWire(std::string_view line) {
  if (line.empty()) return Error(std::string(kErrFrameSize));
  const json::Prefix first = TRY(json::parseFirst(line, lanline::kPeerFrameMode.invalidUtf8));
  Wire f{.Version = 0};
  TRY(decodeFields(first.value, f));
  if (!onlyWhiteSpace(line.substr(first.end))) return Error(std::string(kErrTrailingData));
  if (f.Version != Version || f.Type.empty()) return Error(std::string(kErrInvalidFrame));
  return f;
}

lanline::LineConn openLines(net::Conn& conn, const Context& ctx) {
  return lanline::LineConn(conn, ctx, MaxFrameSize, kFrameWriteTimeout, kLineStartBytes);
}

Result<Wire> read(lanline::LineConn& lines) {
  const std::string line = TRY(lines.readLine());
  return decodeWire(line);
}

Result<void> write(lanline::LineConn& lines, const Wire& frame) {
  const std::string text = TRY(encodeWire(frame));
  return lines.writeFrame(text);
}

}  // namespace vrel::clipboardproto
