#include "updatefeed/update_files.h"

#include "base/files.h"
#include "base/folders.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {

Result<std::string> readBoundedFile(const std::string& path, size_t limit) {
  const PathFacts facts = TRY(pathFacts(path));
  if (facts.kind != PathKind::kRegular || facts.size < 1 || facts.size > limit) {
    return Error(kErrFileTypeOrSize);
  }
  auto bytes = readFileBounded(path, limit);
  if (!bytes && bytes.error().is(kFileTooLarge)) return Error(kErrFileTooLarge);
  if (bytes && bytes->empty()) return Error(kErrFileTypeOrSize);  // emptied since the lstat
  return bytes;
}

Result<void> writeAtomic(const std::string& path, std::string_view bytes) {
  return replaceFile(path, bytes, kWriteTemporaryPrefix);
}

}  // namespace vrel::updatefeed
