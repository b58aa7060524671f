#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <memory>

#include "base/fd.h"
#include "base/files_detail.h"
#include "base/folders.h"

namespace vrel {

using detail::checkNoNul;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<PathFacts> pathFacts(const std::string& path) {
  TRY(checkNoNul(path));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::file("lstat", path, systemError(errno));
  const PathKind kind = S_ISREG(info.st_mode)   ? PathKind::kRegular
                        : S_ISDIR(info.st_mode) ? PathKind::kFolder
                        : S_ISLNK(info.st_mode) ? PathKind::kLink
                                                : PathKind::kOther;
  return PathFacts{kind, static_cast<uint64_t>(info.st_size)};
}

Result<std::vector<std::string>> folderNames(const std::string& path) {
  TRY(checkNoNul(path));
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return Error::file("open", path, systemError(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return Error::file("read", path, systemError(errno));
  return names;
}

Result<uint64_t> availableDiskBytes(const std::string& path) {
  TRY(checkNoNul(path));
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0) return Error::file("statvfs", path, systemError(errno));
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace vrel
