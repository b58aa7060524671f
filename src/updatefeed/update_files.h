// The update's own file reads and writes: bounded reads of regular files, and atomic
// replacement through a ".vrel-write-" temporary.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::updatefeed {

inline constexpr char kWriteTemporaryPrefix[] = ".vrel-write-";

// A regular file (a link is not followed) of 1 to `limit` bytes, read whole; else
// "invalid update file type or size", or "update file too large" when it grew past `limit`.
Result<std::string> readBoundedFile(const std::string& path, size_t limit);

// Replaces `path` with `bytes` through a flushed temporary file in the same folder; nothing
// of the temporary file is left on any path.
Result<void> writeAtomic(const std::string& path, std::string_view bytes);

}  // namespace vrel::updatefeed
