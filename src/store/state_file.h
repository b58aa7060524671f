// Reading state.json and replacing it whole through "state.json.tmp".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::store {

// Far above what the settings, a few pairs and 64 keyboard libraries can take.
inline constexpr size_t kMaxStateFileBytes = 256u << 20;

// The whole file; a missing one is kNotExist.
Result<std::string> readStateFile(const std::string& path);

// Writes `data` to the path followed by ".tmp" (mode 0600), flushes it and renames it over
// the path. On failure the file keeps its old content and no temporary file is left.
Result<void> replaceStateFile(const std::string& path, std::string_view data);

// Removes the temporary file that a save killed before its rename left behind. For opening,
// before the first save.
void removeStaleStateTemporary(const std::string& path);

}  // namespace vrel::store
