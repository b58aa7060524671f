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

// The first character of the text. Overlong forms, surrogates and values past U+10FFFF are
// invalid; an empty text gives U+FFFD of size 0.
Decoded decode(std::string_view text);

// Appends one code point; a surrogate or a value past U+10FFFF appends U+FFFD.
void append(std::string& out, char32_t rune);

bool valid(std::string_view text);

// Characters in the text, an invalid byte counting as one.
std::size_t countCodePoints(std::string_view text);

// The longest prefix of at most `maxChars` characters (an invalid byte counting as one).
std::string_view cutToCodePoints(std::string_view text, std::size_t maxChars);

// The longest prefix of at most `maxBytes` bytes that does not split a valid character.
std::string_view cutToBytes(std::string_view text, std::size_t maxBytes);

// The longest suffix of at most `maxBytes` bytes that does not begin inside a valid character.
std::string_view lastBytes(std::string_view text, std::size_t maxBytes);

// The text with every invalid byte replaced by U+FFFD.
std::string replaceInvalid(std::string_view text);

}  // namespace vrel::utf8
