// Text as the clipboard holds it: in the ANSI code page, as older programs put it there
// (CF_TEXT) or in a file drop, and in UTF-16 (CF_UNICODETEXT). The simulated computers are
// Western European ones, whose ANSI code page is Windows-1252.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::win {

// The bytes of `text` in UTF-16 with the NUL that ends it.
std::vector<std::byte> unicodeTextBytes(std::u16string_view text);

// Every byte gives one unit, up to the first NUL byte (or the end); the five bytes that
// Windows-1252 leaves undefined keep their value, as MultiByteToWideChar maps them.
std::u16string fromAnsiCodePage(std::span<const std::byte> bytes);

}  // namespace vrel::win
