// UTF-16 text as the clipboard and window texts carry it, converted to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vrel::utf16 {

// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

// An invalid UTF-8 byte becomes U+FFFD.
std::u16string fromUtf8(std::string_view text);

}  // namespace vrel::utf16
