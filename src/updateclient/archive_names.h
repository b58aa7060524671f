// Which entry names of an update archive may be extracted: relative paths whose every
// element Windows and this build both take as written, inside the work folder, no two of
// them one file on a case-insensitive file system.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::updateclient {

// The elements of an entry's name, either separator accepted; "update archive contains an
// unsafe path" for an empty, absolute or UNC name, any ":" or NUL, and any element that is
// empty, "." or "..", a Windows device name (isWindowsDeviceName: "CON", "lpt1.log"...) or
// ends in a dot or a blank. A folder's name may end in one separator.
Result<std::vector<std::string>> archivePathElements(std::string_view name, bool folder);

// The names seen so far in one archive, by their case-folded form (unicode::foldCase): what
// Windows takes as one name is one name here.
class ArchiveNames {
 public:
  // "update archive contains an unsafe path" for a name seen before, or a file and a folder
  // of one name (a file's parent folders count as folders).
  Result<void> add(const std::vector<std::string>& elements, bool folder);

 private:
  std::set<std::string> named_;    // every entry's own name
  std::set<std::string> files_;
  std::set<std::string> folders_;  // named folders and every file's parents
};

}  // namespace vrel::updateclient
