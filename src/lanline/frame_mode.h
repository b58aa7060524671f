// How the paired channels read a peer's frame.
#pragma once

#include "base/json_value.h"

namespace vrel::lanline {

// Strict about keys as the wire defines them, lenient about what a peer's JSON writer may
// produce: any letter case, the last of repeated keys, invalid UTF-8 read as U+FFFD.
inline constexpr json::Mode kPeerFrameMode{.unknownKeys = json::UnknownKeys::kError,
                                           .keyMatch = json::KeyMatch::kCaseInsensitive,
                                           .duplicates = json::Duplicates::kLastWins,
                                           .trailing = json::Trailing::kIgnore,
                                           .invalidUtf8 = json::InvalidUtf8::kReplace};

}  // namespace vrel::lanline
