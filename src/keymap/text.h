// The printable-text test used wherever a text travels in place of a key.
#pragma once

#include <string_view>

namespace vrel::keymap {

// Valid UTF-8 of 1 to 16 code points without Latin-1 controls, format characters (Cf),
// U+2028 or U+2029.
bool ValidText(std::string_view value);

// Valid UTF-8 of at most `maxChars` code points without Latin-1 controls or format
// characters; empty is fine.
bool validLabel(std::string_view value, size_t maxChars);

}  // namespace vrel::keymap
