#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "base/files_detail.h"
#include "base/tree_files.h"

namespace vrel {

using detail::checkNoNul;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

FileIdentity identityFrom(const struct stat& info) {
  const PathKind kind = S_ISREG(info.st_mode)   ? PathKind::kRegular
                        : S_ISDIR(info.st_mode) ? PathKind::kFolder
                        : S_ISLNK(info.st_mode) ? PathKind::kLink
                                                : PathKind::kOther;
  return FileIdentity{.kind = kind,
                      .size = static_cast<uint64_t>(info.st_size),
                      .device = static_cast<uint64_t>(info.st_dev),
                      .index = static_cast<uint64_t>(info.st_ino),
                      .modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

struct OpenFolder::State {
  UniqueFd fd;
};

Result<FileIdentity> identityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return systemError(errno);
  return identityFrom(info);
}

Result<OpenFolder> OpenFolder::open(const std::string& path, bool followLink) {
  TRY(checkNoNul(path));
  UniqueFd fd(::open(path.c_str(), kFolderFlags | (followLink ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) return systemError(errno);
  return OpenFolder(new State{std::move(fd)});
}

OpenFolder::~OpenFolder() { delete state_; }

Result<std::vector<std::string>> OpenFolder::names() const {
  // The listing reads from a descriptor of its own, so this one keeps its position for the next.
  UniqueFd listed(::openat(state_->fd.get(), ".", kFolderFlags));
  if (!listed.valid()) return systemError(errno);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listed.get()));
  if (!dir) return systemError(errno);
  (void)listed.release();  // the stream owns it now
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return systemError(errno);
  return names;
}

Result<OpenFolder> OpenFolder::folder(const std::string& name) const {
  TRY(checkNoNul(name));
  UniqueFd fd(::openat(state_->fd.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!fd.valid()) return systemError(errno);
  return OpenFolder(new State{std::move(fd)});
}

Result<FileIdentity> OpenFolder::entryIdentity(const std::string& name) const {
  TRY(checkNoNul(name));
  struct stat info {};
  if (::fstatat(state_->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return systemError(errno);
  return identityFrom(info);
}

Result<UniqueFd> OpenFolder::openForReading(const std::string& name) const {
  TRY(checkNoNul(name));
  UniqueFd fd(::openat(state_->fd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd.valid()) return systemError(errno);
  return fd;
}

}  // namespace vrel
