#include "updatefeed/update_files.h"

#include <sys/stat.h>

#include "base/fd.h"
#include "base/files.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {

Result<std::string> readBoundedFile(const std::string& path, size_t limit) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return Error::file("lstat", path, systemError(errno));
  if (!S_ISREG(st.st_mode) || st.st_size < 1 || static_cast<unsigned long long>(st.st_size) > limit) {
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
