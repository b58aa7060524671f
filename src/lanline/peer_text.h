// Texts that a peer sends (refusal reasons) before they reach an event, a log or a caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrel::lanline {

inline constexpr size_t kMaxPeerReasonCodePoints = 256;

// The reason cut to 256 characters, with line breaks and other control characters as spaces
// and invalid UTF-8 as U+FFFD, so a peer cannot forge log lines or flood an event.
std::string cleanPeerReason(std::string_view reason);

}  // namespace vrel::lanline
