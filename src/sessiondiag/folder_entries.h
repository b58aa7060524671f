// Reading a folder without following links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/result.h"

namespace vrel::sessiondiag {

struct FolderEntry {
  std::string name;
  PathKind kind = PathKind::kOther;  // of the entry itself: a link is a link
  int64_t size = 0;
};

enum class FolderLink { kFollow, kRefuse };

// The entries of the folder `path` but "." and "..". With kRefuse a link in place of the folder
// fails. An entry that goes away while it is read is left out.
Result<std::vector<FolderEntry>> listFolder(const std::string& path, FolderLink link);

}  // namespace vrel::sessiondiag
