#include "store/state_file.h"

#include "base/files.h"

namespace vrel::store {
namespace {

std::string temporaryOf(const std::string& path) { return path + ".tmp"; }

}  // namespace

Result<std::string> readStateFile(const std::string& path) { return readFileBounded(path, kMaxStateFileBytes); }

Result<void> replaceStateFile(const std::string& path, std::string_view data) {
  // Flushed before the rename, so a crash never leaves a renamed but empty state.json.
  return replaceFileThrough(path, temporaryOf(path), data,
                            {.write = "write temporary state",
                             .protect = "restrict state permissions",
                             .commit = "commit state"});
}

void removeStaleStateTemporary(const std::string& path) { removeLeftoverTemporary(temporaryOf(path)); }

}  // namespace vrel::store
