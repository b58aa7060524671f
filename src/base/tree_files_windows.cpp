#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "base/files_detail.h"
#include "base/tree_files.h"
#include "base/win32.h"

// A folder of the tree stays open without delete sharing while it is used: Windows then refuses
// to rename or remove it or any folder above it, so the path it was reached by keeps naming it.

namespace vrel {

using detail::checkNoNul;
using win32::UniqueHandle;
using win32::wide;

namespace {

UniqueHandle openEntry(const std::string& path, DWORD access, DWORD share, bool followLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return UniqueHandle(::CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

Result<FileIdentity> identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return win32::systemErrorOf(::GetLastError());
  const PathKind kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::kLink
                        : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? PathKind::kFolder
                        : ::GetFileType(handle) == FILE_TYPE_DISK                 ? PathKind::kRegular
                                                                                   : PathKind::kOther;
  const uint64_t written =
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  return FileIdentity{.kind = kind,
                      .size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      .device = info.dwVolumeSerialNumber,
                      .index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      .modified = static_cast<int64_t>(written * 100)};
}

std::string inside(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

}  // namespace

struct OpenFolder::State {
  std::string path;
  UniqueHandle handle;
};

Result<FileIdentity> identityOf(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  if (handle == -1) return systemError(EBADF);
  return identityOfHandle(reinterpret_cast<HANDLE>(handle));
}

Result<OpenFolder> OpenFolder::open(const std::string& path, bool followLink) {
  TRY(checkNoNul(path));
  UniqueHandle handle = openEntry(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, followLink);
  if (!handle.valid()) return win32::systemErrorOf(::GetLastError());
  const FileIdentity facts = TRY(identityOfHandle(handle.get()));
  if (facts.kind == PathKind::kLink) return systemError(ELOOP);
  if (facts.kind != PathKind::kFolder) return systemError(ENOTDIR);
  return OpenFolder(new State{path, std::move(handle)});
}

OpenFolder::~OpenFolder() { delete state_; }

Result<std::vector<std::string>> OpenFolder::names() const {
  auto names = folderNames(state_->path);
  if (!names) return names.error().cause() != nullptr ? *names.error().cause() : names.error();
  return names;
}

Result<OpenFolder> OpenFolder::folder(const std::string& name) const {
  return open(inside(state_->path, name), false);
}

Result<FileIdentity> OpenFolder::entryIdentity(const std::string& name) const {
  TRY(checkNoNul(name));
  UniqueHandle handle = openEntry(inside(state_->path, name), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
  if (!handle.valid()) return win32::systemErrorOf(::GetLastError());
  return identityOfHandle(handle.get());
}

Result<UniqueFd> OpenFolder::openForReading(const std::string& name) const {
  TRY(checkNoNul(name));
  UniqueHandle handle =
      openEntry(inside(state_->path, name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
  if (!handle.valid()) return win32::systemErrorOf(::GetLastError());
  const FileIdentity facts = TRY(identityOfHandle(handle.get()));
  if (facts.kind == PathKind::kLink) return systemError(ELOOP);
  UniqueFd fd(win32::adoptHandle(std::move(handle), _O_RDONLY));
  if (!fd.valid()) return systemError(errno);
  return fd;
}

}  // namespace vrel
