#include "sessiondiag/folder_entries.h"

#include "base/tree_files.h"
#include "base/utf8_path.h"

namespace vrel::sessiondiag {

Result<std::vector<FolderEntry>> listFolder(const std::string& path, FolderLink link) {
  auto folder = OpenFolder::open(path, link == FolderLink::kFollow);
  if (!folder) return Error::file("open", path, folder.error());
  auto names = folder->names();
  if (!names) return Error::file("read folder", path, names.error());
  std::vector<FolderEntry> entries;
  for (std::string& name : *names) {
    auto facts = folder->entryIdentity(name);
    if (!facts) {
      if (facts.error().is(kNotExist)) continue;
      return Error::file("stat", pathInFolder(path, name), facts.error());
    }
    entries.push_back({std::move(name), facts->kind, static_cast<int64_t>(facts->size)});
  }
  return entries;
}

}  // namespace vrel::sessiondiag
