// Reading a folder without following links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vrel::sessiondiag {

struct FolderEntry {
  std::string name;
  mode_t mode = 0;   // of the entry itself: a link is a link
  int64_t size = 0;  // a link's is the length of what it names
};

enum class FolderLink { kFollow, kRefuse };

// The entries of the folder `path` but "." and "..". With kRefuse a link in place of the folder
// fails. An entry that goes away while it is read is left out.
Result<std::vector<FolderEntry>> listFolder(const std::string& path, FolderLink link);

}  // namespace vrel::sessiondiag
