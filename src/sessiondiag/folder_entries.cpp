#include "sessiondiag/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/fd.h"

namespace vrel::sessiondiag {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Result<std::vector<FolderEntry>> listFolder(const std::string& path, FolderLink link) {
  const int noFollow = link == FolderLink::kRefuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
  if (!fd.valid()) return Error::file("open", path, systemError(errno));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
  if (!dir) return Error::file("open", path, systemError(errno));
  (void)fd.release();  // the stream owns it now

  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return Error::file("read folder", path, systemError(errno));
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Error::file("stat", path + "/" + e->d_name, systemError(errno));
    }
    entries.push_back({e->d_name, st.st_mode, static_cast<int64_t>(st.st_size)});
  }
  return entries;
}

}  // namespace vrel::sessiondiag
