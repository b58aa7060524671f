// What a path is and what a folder holds, never through a link, and the free space of a disk.
// Errors keep operation, path and cause apart; a missing path is kNotExist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel {

enum class PathKind { kRegular, kFolder, kLink, kOther };

struct PathFacts {
  PathKind kind = PathKind::kOther;
  uint64_t size = 0;  // a link's is the length of what it names (Windows: 0)
  int64_t modified = 0;  // last write, seconds since 1970-01-01 UTC
};

// The facts of `path` itself: a link is reported as a link, never followed.
Result<PathFacts> pathFacts(const std::string& path);

// The facts of what `path` names, through any links; a link to nothing is kNotExist. Errors
// name the operation "stat".
Result<PathFacts> targetFacts(const std::string& path);

// Whether `path` itself belongs to the user this process runs as.
Result<bool> ownedByThisUser(const std::string& path);

// Whether `path` itself is a folder of the user this process runs as that nobody else may write
// into. On Windows that is its owner; what others may do is in its ACL, inherited from the
// user's profile.
Result<bool> privateFolderOfThisUser(const std::string& path);

// The names in the folder `path` but "." and "..", in the system's order.
Result<std::vector<std::string>> folderNames(const std::string& path);

// `path` joined to the current folder when relative, then cleaned of "." and ".." parts and of
// repeated and trailing separators (a root keeps its own); letter case is kept and links are not
// resolved. On Windows the separators become backslashes and a path without a drive takes the current one.
Result<std::string> absolutePath(std::string_view path);

// The home folder of the user this process runs as: $HOME, else the user database's entry, else
// "/". Windows: %USERPROFILE%, else the profile folder the system keeps for the user (empty when
// it knows none).
std::string homeFolder();

// The bytes this user may still write on the disk that holds `path`.
Result<uint64_t> availableDiskBytes(const std::string& path);

}  // namespace vrel
