// The clipboard marker: the short text kept beside clipboard content that this node wrote on
// behalf of a peer, by which the node knows not to send that content anywhere again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vrel::engine {

inline constexpr std::string_view kClipboardMarkerPrefix = "vrel-clipboard-v1";

// "vrel-clipboard-v1:<origin>:<revision>:<hash>", the origin and hash lower-cased.
std::string clipboardMarker(std::string_view origin, uint64_t revision, std::string_view hash);

struct ClipboardMarker {
  std::string origin;  // lower-case
  uint64_t revision = 0;
  std::string hash;  // lower-case
  friend bool operator==(const ClipboardMarker&, const ClipboardMarker&) = default;
};

// Only the field lengths are checked, not their alphabet; a revision of 0 is invalid.
std::optional<ClipboardMarker> parseClipboardMarker(std::string_view value);

}  // namespace vrel::engine
