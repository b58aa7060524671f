// What a path is and what a folder holds, never through a link, and the free space of a disk.
// Errors keep operation, path and cause apart; a missing path is kNotExist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vrel {

enum class PathKind { kRegular, kFolder, kLink, kOther };

struct PathFacts {
  PathKind kind = PathKind::kOther;
  uint64_t size = 0;  // a link's is the length of what it names (Windows: 0)
};

// The facts of `path` itself: a link is reported as a link, never followed.
Result<PathFacts> pathFacts(const std::string& path);

// The names in the folder `path` but "." and "..", in the system's order.
Result<std::vector<std::string>> folderNames(const std::string& path);

// The bytes this user may still write on the disk that holds `path`.
Result<uint64_t> availableDiskBytes(const std::string& path);

}  // namespace vrel
