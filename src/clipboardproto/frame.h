// The frames that the clipboard and file channels share: one JSON object per line, at most
// 6 MiB with its line feed, every frame written from the one record below with its keys in
// this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "clipboardproto/manifest.h"
#include "lanline/line_conn.h"

namespace vrel::clipboardproto {

inline constexpr std::int64_t Version = 1;
inline constexpr size_t MaxFrameSize = 6291456;  // counted with the line feed
inline constexpr size_t MaxTextBytes = 4194304;

// Each frame gets this long to leave.
inline constexpr Duration kFrameWriteTimeout = 6s;
// Where each connection's line buffer starts before it doubles towards MaxFrameSize.
inline constexpr size_t kLineStartBytes = 4096;

inline constexpr std::string_view kTypeHello = "hello";
inline constexpr std::string_view kTypeChallenge = "challenge";
inline constexpr std::string_view kTypeProof = "proof";
inline constexpr std::string_view kTypeServerProof = "server_proof";
inline constexpr std::string_view kTypeUpdate = "update";
inline constexpr std::string_view kTypeResult = "result";
inline constexpr std::string_view kTypeManifest = "manifest";
inline constexpr std::string_view kTypeReady = "ready";

inline constexpr std::string_view kErrFrameSize = "invalid clipboard frame size";
inline constexpr std::string_view kErrTrailingData = "trailing clipboard frame data";
inline constexpr std::string_view kErrInvalidFrame = "invalid clipboard frame";
inline constexpr std::string_view kErrFrameTooLarge = "clipboard frame exceeds limit";

// Every key but "v" and "type" is left out when empty, zero or unset; "accepted" is written
// whenever it is set, false included. Byte strings are standard Base64 without padding.
struct Wire {
  std::optional<clipboardproto::Manifest> Manifest{};
  std::int64_t Version = clipboardproto::Version;
  std::string Type{};
  std::string Nonce{};
  std::string ServerID{};
  std::string Proof{};
  std::string Origin{};
  std::uint64_t Revision = 0;
  std::uint64_t Sequence = 0;
  std::string Hash{};
  std::string TextB64{};
  std::int64_t Bytes = 0;
  std::optional<bool> Accepted{};
  std::string Reason{};

  bool operator==(const Wire&) const = default;
};

// The compact frame with its line feed; "clipboard frame exceeds limit" past MaxFrameSize.
Result<std::string> encodeWire(const Wire& frame);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Wire& f);

// One line without its line feed. Keys match in any letter case and the last of repeated keys
// wins, but a key outside the record is an error; invalid UTF-8 reads as U+FFFD. A missing
// "v" reads as 0, so it fails the version check. A text of megabytes keeps the line's memory.
Result<Wire> decodeWire(std::string line);

// The connection's line reader and writer, made once per connection before the handshake;
// reads and writes end with `ctx`.
lanline::LineConn openLines(net::Conn& conn, const Context& ctx);

// The next frame through the connection's line reader. Its type is the caller's to check.
Result<Wire> read(lanline::LineConn& lines);

// Sends one frame whole within kFrameWriteTimeout, or nothing when it is too large.
Result<void> write(lanline::LineConn& lines, const Wire& frame);

// Sends `frame` with "text_b64" holding `text` in Base64, the same bytes as `write` of that
// frame, but made piece by piece while the first pieces travel: a 4 MiB text is never held
// twice over in Base64 and JSON.
Result<void> writeWithText(lanline::LineConn& lines, Wire frame, std::string_view text);

}  // namespace vrel::clipboardproto
