// The line framing of the live input channel: one strict JSON object per line.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "mouseproto/message.h"

namespace vrel::mouseproto {

// A frame whose line, line feed included, would pass MaxFrameSize.
inline constexpr ErrorKind ErrFrameTooLarge{"protocol frame exceeds maximum size"};

// The frame as one line ending in a line feed, keys in the record's order. Fails when the frame
// breaks its type's rules or sets a field that its type does not carry.
Result<std::string> EncodeLine(const Message& message);

// One line, with or without its line feed, decoded strictly: a single object of the right
// version and type whose every key is one of the type's keys, written exactly and once.
Result<Message> DecodeLine(std::string_view line);

}  // namespace vrel::mouseproto
