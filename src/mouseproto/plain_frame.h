// The frames as this system writes them, read without building a JSON document: every move
// of a shared pointer is one, so its reading stays short.
#pragma once

#include <optional>
#include <string_view>

#include "mouseproto/message.h"

namespace vrel::mouseproto {

// The frame of `object` (no line feed) when it is written plainly, as the writer writes it:
// no white space, known keys spelled exactly and once and allowed for its type, texts of
// printable ASCII without escapes, integers in their field's range, true or false, and it
// passes its type's rules. Nothing for anything else, which the full reader then decides on;
// whatever this accepts, the full reader reads alike.
std::optional<Message> decodePlain(std::string_view object);

}  // namespace vrel::mouseproto
