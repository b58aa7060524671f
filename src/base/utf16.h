// UTF-16 text as the clipboard and window texts carry it, converted to and from UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrel::utf16 {

// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// An invalid UTF-8 byte becomes U+FFFD.
std::u16string fromUtf8(std::string_view text);
// The number of units fromUtf8 makes of `text`.
std::size_t unitCount(std::string_view text);
// Writes fromUtf8(text) to `out`, which has room for unitCount(text) units: a clipboard block is
// filled without a second buffer of megabytes.
void fromUtf8(std::string_view text, char16_t* out);

}  // namespace vrel::utf16
