// The few character properties the settings checks need, from generated tables
// (Unicode 14.0.0, scripts/gen-unicode-tables); no ICU.
#pragma once

#include <string>
#include <string_view>

namespace vrel::unicode {

// General category Cf (format characters such as U+200B or U+FEFF).
bool isFormat(char32_t c);

// General categories Mn and Mc: marks that combine with the character before them, such as
// U+0301 (Mn) or U+0903 (Mc).
bool isCombiningMark(char32_t c);

// The control characters of the Latin-1 range: U+0000–U+001F and U+007F–U+009F.
constexpr bool isLatin1Control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The White_Space property.
constexpr bool isSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The simple (one to one) lower-case mapping; c itself when it has none.
char32_t simpleLower(char32_t c);

// The text with every character lower-cased by its simple mapping; invalid UTF-8 bytes
// are kept as they are.
std::string toLower(std::string_view text);

// The simple case folding of c (status C and S): the lower-case mapping, except for the few
// characters whose folding differs from it (final sigma, long s, the Greek symbol forms,
// U+0130 which folds to itself...).
char32_t simpleFold(char32_t c);

// True when the texts are equal under simple case folding, as names that must differ
// "ignoring case" are compared; invalid UTF-8 bytes compare as they are.
bool equalFold(std::string_view a, std::string_view b);

// The text with every character replaced by its simple case folding (simpleFold); invalid
// UTF-8 bytes are kept as they are. Two texts are equalFold exactly when their folded forms are
// equal, so it keys the tables of names that must differ ignoring case: file names that would
// be one file on Windows. Windows compares them through its upper-case table, which merges no
// two characters that stay apart here (checked against the system by the Windows build's test);
// folding merges a few more (the Kelvin sign and K, long s and s, letters beyond U+FFFF).
std::string foldCase(std::string_view text);

// The text without leading and trailing White_Space characters.
std::string_view trimSpace(std::string_view text);

}  // namespace vrel::unicode
