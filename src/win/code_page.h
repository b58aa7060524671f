// Text in the ANSI code page, as older programs put it on the clipboard (CF_TEXT) or in a file
// drop. The simulated computers are Western European ones, whose ANSI code page is
// Windows-1252.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vrel::win {

// Every byte gives one unit, up to the first NUL byte (or the end); the five bytes that
// Windows-1252 leaves undefined keep their value, as MultiByteToWideChar maps them.
std::u16string fromAnsiCodePage(std::span<const std::byte> bytes);

}  // namespace vrel::win
