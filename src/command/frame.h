// The frames of the command channel: one JSON object per line, at most 131,072 bytes with its
// line feed, every frame written from the one record below with its keys in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vrel::command {

inline constexpr int ProtocolVersion = 4;
inline constexpr std::string_view kProtocolID = "vrel-sync-command/4";
inline constexpr size_t MaxFrameSize = 131072;

inline constexpr std::string_view kErrFrameTooLarge = "command frame exceeds limit";
inline constexpr std::string_view kErrFrameSize = "invalid command frame size";
inline constexpr std::string_view kErrInvalidFrame = "invalid command frame";

// Every key is left out when empty, zero or unset, except "v" and "type".
struct Frame {
  std::string data{};  // one raw JSON value
  std::int64_t v = ProtocolVersion;
  std::string type{};
  std::string nonce{};      // standard Base64 without padding, as are server_id and proof
  std::string server_id{};
  std::string proof{};
  std::string edge{};
  double screen_offset = 0;
  double screen_local_scale = 0;
  double screen_remote_scale = 0;
  std::optional<bool> accepted{};
  std::string reason{};

  bool operator==(const Frame&) const = default;
};

// The frame with its line feed. "command frame exceeds limit" past 131,072 bytes; data that is
// not one JSON value, or a number that JSON cannot carry, fails too.
Result<std::string> encodeFrame(const Frame& frame);

// One line without its line feed, its first JSON value decoded strictly (a key outside the
// record is an error); "data" comes back in compact form, "null" included.
Result<Frame> decodeFrame(std::string_view line);

}  // namespace vrel::command
