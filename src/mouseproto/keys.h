// Which keys each message type carries: the table that encoding and decoding both enforce.
#pragma once

#include <string_view>

namespace vrel::mouseproto {

// True when frames of `type` may carry `key` ("v" and "type" always), compared exactly.
// False for every key of an unknown type.
bool keyAllowed(std::string_view type, std::string_view key);

}  // namespace vrel::mouseproto
