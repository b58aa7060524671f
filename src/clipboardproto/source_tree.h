// Where the sender reads an entry from: the folder that holds it, reached from the entry's root
// one component at a time without following a link, so that a folder of the copied tree that
// became a link after the walk cannot lead the sender outside the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/tree_files.h"
#include "base/result.h"
#include "clipboardproto/manifest.h"

namespace vrel::clipboardproto {

class SourceTree {
 public:
  // The roots of `source`, by their names in the manifest.
  explicit SourceTree(const Source& source);

  // The open folder that holds the entry `remotePath` (a manifest path) and its name in that
  // folder. A root's folder is the one the person copied it from; below a root nothing is
  // followed, and a link or a file where a folder was fails with `changed`.
  struct Place {
    const OpenFolder* folder;  // owned by the tree, valid until the next call
    std::string name;
  };
  Result<Place> locate(std::string_view remotePath, std::string_view changed);

 private:
  std::unordered_map<std::string, std::string> roots_;  // root name -> local path
  // Entries come folder by folder: the last folder reached serves the files after it.
  std::string lastFolder_;
  std::optional<OpenFolder> last_;
};

}  // namespace vrel::clipboardproto
