// The file drop block, as CF_HDROP and WM_DROPFILES carry it: a DROPFILES header (list offset
// 20, drop point 0,0, non-client 0, wide 1), then each path in UTF-16 ending in a NUL unit, and
// one more NUL unit ending the list. DragQueryFileW reads blocks through the parser.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vrel::win {

inline constexpr size_t kFileDropHeaderSize = 20;

// An empty path, or one holding a NUL, cannot be listed and is an error.
Result<std::vector<std::byte>> encodeFileDrop(std::span<const std::u16string> paths);

// Reads a block that another program made, trusting none of it: a block shorter than its
// header, a list offset outside the block or a list without its end is an error. Paths of a
// block that is not wide are in the ANSI code page (win/code_page.h).
Result<std::vector<std::u16string>> parseFileDrop(std::span<const std::byte> block);

}  // namespace vrel::win
