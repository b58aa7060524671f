// The printable-text test used wherever a text travels in place of a key.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrel::keymap {

// Valid UTF-8 of 1 to 16 code points without Latin-1 controls, format characters (Cf),
// U+2028 or U+2029.
bool ValidText(std::string_view value);

// What one key may be given to type on a layer: valid key text holding exactly one base
// character (a rune that is not a combining mark, Mn or Mc), so "é" and "e" + U+0301 are one
// character; and the key is not a modifier, which types nothing.
bool assignableCharacter(std::string_view text, uint16_t logical);

// Valid UTF-8 of at most `maxChars` code points without Latin-1 controls or format
// characters; empty is fine.
bool validLabel(std::string_view value, size_t maxChars);

}  // namespace vrel::keymap
