// One clipboard text as the text channel carries it and the engine receives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::clipboardproto {

inline constexpr std::string_view kErrOriginLength = "clipboard origin must be a 32-character device id";
inline constexpr std::string_view kErrZeroRevision = "clipboard revision must be non-zero";
inline constexpr std::string_view kErrTextNotUtf8 = "clipboard text is not valid UTF-8";
inline constexpr std::string_view kErrTextTooLarge = "clipboard text exceeds 4 MiB limit";
inline constexpr std::string_view kErrHashMismatch = "clipboard text hash mismatch";

struct Update {
  std::string Origin{};      // device id of the computer whose clipboard changed
  std::uint64_t Revision = 0;  // that computer's clipboard revision, never 0
  std::string Hash{};        // HashText(Text)
  std::string Text{};        // UTF-8, at most MaxTextBytes
  // Where the copy stands in the order both computers agree on (a hybrid clock in milliseconds);
  // 0 on the channel that does not carry it.
  std::uint64_t Sequence = 0;

  bool operator==(const Update&) const = default;
};

// SHA-256 of the text's bytes in lower-case hex.
std::string HashText(std::string_view text);

// The first rule that the update breaks, checked in the order of the constants above.
Result<void> ValidateUpdate(const Update& update);

}  // namespace vrel::clipboardproto
