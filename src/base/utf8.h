// UTF-8 decoding and repair with the rules of the wire formats: an invalid byte is one
// character, read as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;  // U+FFFD when the sequence is invalid
  std::size_t size;  // bytes taken: 1 for an invalid byte
  bool valid;
};

// The first character of a non-empty text. Overlong forms, surrogates and values past
// U+10FFFF are invalid.
Decoded decode(std::string_view text);

// Appends one code point; a surrogate or a value past U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t rune);

}  // namespace vrel::utf8
