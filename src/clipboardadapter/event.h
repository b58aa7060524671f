// One local clipboard change as the clipboard agent reports it, or content received from a peer
// that the engine remembers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrel::clipboardadapter {

inline constexpr std::string_view kKindText = "text";
inline constexpr std::string_view kKindFiles = "files";
inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindFormats = "formats";
// The clipboard changed and the change carries no content (yet).
inline constexpr std::string_view kKindUnsupported = "unsupported";

struct Event {
  std::string Kind{};
  std::vector<std::string> Paths{};  // files, image and formats: the files that hold the content
  std::string Text{};                // text: UTF-8, at most 4 MiB
  std::string Marker{};              // the clipboard marker found with the content; empty for none
  int64_t Bytes = 0;               // text reported by the agent: its length in bytes
  // The worker generation in the upper 32 bits, the agent's clipboard sequence in the lower.
  uint64_t LocalSequence = 0;

  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace vrel::clipboardadapter
