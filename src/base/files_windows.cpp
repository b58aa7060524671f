#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "base/files_detail.h"
#include "base/win32.h"
#include "base/utf8_path.h"

// Windows keeps access in ACLs, not modes: a file or folder made here gets its folder's
// inherited ACL (the user's profile keeps other users out), and the modes are not used.

namespace vrel {

using detail::FdWriter;
using detail::fileError;
using detail::folderOf;
using detail::RemoveUnlessKept;
using win32::lastFileError;
using win32::adoptHandle;
using win32::UniqueHandle;
using win32::wide;

namespace {

std::string randomPart() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string part(6, ' ');
  for (char& c : part) c = kLetters[std::uniform_int_distribution<size_t>(0, kLetters.size() - 1)(random)];
  return part;
}

// Fails with the cause alone; the caller names the operation and the path.
Result<UniqueFd> createNew(const std::string& path) {
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return win32::systemErrorOf(::GetLastError());
  UniqueFd fd(adoptHandle(std::move(handle), _O_RDWR));
  if (!fd.valid()) return systemError(errno);
  return fd;
}

struct Facts {
  DWORD attributes = 0;
  bool link() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// The facts of `path` itself; a link is not followed.
std::optional<Facts> factsOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return Facts{attributes};
}

}  // namespace

namespace {

Result<void> flushAndClose(UniqueFd& fd, const std::string& path) {
  TRY(flushFile(fd.get(), path));
  return closeFile(fd, path);
}

// Write-through: the call returns once the new name is on disk, which is the folder flush.
Result<void> renameDurably(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::link("rename", from, to, win32::systemErrorOf(::GetLastError()));
  }
  return ok();
}

}  // namespace

Result<void> replaceFileWith(const std::string& path, std::string_view temporaryPrefix,
                             const std::function<Result<void>(Writer& file)>& write) {
  const std::string folder = folderOf(path);
  UniqueFd fd;
  std::string temporaryPath;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    temporaryPath = pathText(utf8Path(folder) / utf8Path(std::string(temporaryPrefix) + randomPart()));
    auto created = createNew(temporaryPath);
    if (created) {
      fd = std::move(*created);
    } else if (!created.error().is(kExist) || attempt == 100) {
      return Error::file("create temporary file for", path, created.error());
    }
  }
  RemoveUnlessKept temporary(temporaryPath);
  FdWriter file(fd.get(), temporary.path());
  TRY(write(file));
  TRY(flushAndClose(fd, temporary.path()));
  TRY(renameDurably(temporary.path(), path));
  temporary.keep();
  return ok();
}

// Nothing to protect: the temporary file takes its folder's ACL, as any file made here.
Result<void> replaceFileThrough(const std::string& path, const std::string& temporary, std::string_view data,
                                const ReplaceSteps& steps) {
  UniqueHandle handle(::CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return wrap(lastFileError("open", temporary), steps.write);
  UniqueFd fd(adoptHandle(std::move(handle), _O_WRONLY));
  if (!fd.valid()) return wrap(fileError("open", temporary, errno), steps.write);
  RemoveUnlessKept made(temporary);
  if (auto written = writeAll(fd.get(), temporary, data); !written) return wrap(written.error(), steps.write);
  if (auto flushed = flushAndClose(fd, temporary); !flushed) return wrap(flushed.error(), steps.write);
  if (auto renamed = renameDurably(temporary, path); !renamed) return wrap(renamed.error(), steps.commit);
  made.keep();
  return ok();
}

void removeLeftoverTemporary(const std::string& temporary) {
  const auto facts = factsOf(temporary);
  if (facts && !facts->link() && !facts->folder()) ::DeleteFileW(wide(temporary).c_str());
}

Result<void> createExclusive(const std::string& path, std::string_view data, mode_t) {
  auto made = createNew(path);
  if (!made) return Error::file("create", path, made.error());
  UniqueFd fd = std::move(*made);
  RemoveUnlessKept created(path);
  TRY(writeAll(fd.get(), path, data));
  if (::_close(fd.release()) != 0) return fileError("close", path, errno);
  created.keep();
  return ok();
}

Result<std::string> createUniqueFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                     std::string_view data) {
  for (int attempt = 0;; ++attempt) {
    const std::string path =
        pathText(utf8Path(folder) / utf8Path(std::string(prefix) + randomPart() + std::string(suffix)));
    auto made = createNew(path);
    if (!made) {
      if (made.error().is(kExist) && attempt < 100) continue;
      return Error::file("create", path, made.error());
    }
    UniqueFd fd = std::move(*made);
    RemoveUnlessKept created(path);
    TRY(writeAll(fd.get(), path, data));
    if (::_close(fd.release()) != 0) return fileError("close", path, errno);
    created.keep();
    return path;
  }
}

Result<void> makeFolders(const std::string& path, mode_t) {
  if (auto facts = factsOf(path); facts && facts->folder()) return ok();
  std::filesystem::path partial;
  for (const auto& part : utf8Path(path)) {
    partial /= part;
    // The root and a drive ("C:", "\\") are there already.
    if (part.empty() || !part.has_filename() || partial == partial.root_name() || partial == partial.root_path()) continue;
    if (::CreateDirectoryW(partial.wstring().c_str(), nullptr)) continue;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return lastFileError("mkdir", path);
    const auto facts = factsOf(pathText(partial));
    if (!facts) return lastFileError("mkdir", path);
    if (!facts->folder()) return fileError("mkdir", path, ENOTDIR);
  }
  return ok();
}

Result<OpenedFile> openRegularFile(const std::string& path) {
  // The link itself is opened, never what it names, so that it can be refused.
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
  if (!handle.valid()) return lastFileError("open", path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return lastFileError("stat", path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Error::file("open", path, Error::of(kLinkRefused));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return Error::file("open", path, Error::of(kNotRegularFile));
  }
  UniqueFd fd(adoptHandle(std::move(handle), _O_RDONLY));
  if (!fd.valid()) return fileError("open", path, errno);
  return OpenedFile{std::move(fd), (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

Result<UniqueFd> createNewFile(const std::string& path, mode_t) {
  auto made = createNew(path);
  if (!made) return Error::file("open", path, made.error());
  return std::move(*made);
}

Result<UniqueFd> openEmptied(const std::string& path) {
  if (auto facts = factsOf(path); facts && facts->link()) return fileError("open", path, ELOOP);
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastFileError("open", path);
  UniqueFd fd(adoptHandle(std::move(handle), _O_WRONLY));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openForAppend(const std::string& path) {
  // Append access alone: every write goes to the end, as another writer left it.
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastFileError("open", path);
  UniqueFd fd(adoptHandle(std::move(handle), _O_WRONLY | _O_APPEND));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openFile(const std::string& path) {
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastFileError("open", path);
  UniqueFd fd(adoptHandle(std::move(handle), _O_RDONLY));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openForUpdate(const std::string& path, bool create) {
  // The link itself is opened, never what it names, and then refused.
  UniqueHandle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return lastFileError("open", path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return lastFileError("open", path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fileError("open", path, ELOOP);
  UniqueFd fd(adoptHandle(std::move(handle), _O_RDWR));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

namespace {

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// One call moves at most this much.
DWORD chunkOf(size_t left) { return static_cast<DWORD>(std::min<size_t>(left, 1u << 30)); }

}  // namespace

Result<size_t> readAt(int fd, const std::string& path, std::span<std::byte> data, uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED position = at(offset + done);
    DWORD n = 0;
    if (!::ReadFile(handle, data.data() + done, chunkOf(data.size() - done), &n, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return lastFileError("read", path);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

Result<void> writeAt(int fd, const std::string& path, std::span<const std::byte> data, uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED position = at(offset + done);
    DWORD n = 0;
    if (!::WriteFile(handle, data.data() + done, chunkOf(data.size() - done), &n, &position)) {
      return lastFileError("write", path);
    }
    if (n == 0) return Error::file("write", path, Error::of(kEndOfStream, "wrote no bytes"));
    done += n;
  }
  return ok();
}

Result<void> setFileMode(int, const std::string&, mode_t) { return ok(); }
Result<void> setPathMode(const std::string&, mode_t) { return ok(); }

Result<void> flushFile(int fd, const std::string& path) {
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) return lastFileError("sync", path);
  return ok();
}

Result<void> closeFile(UniqueFd& fd, const std::string& path) {
  if (::_close(fd.release()) != 0) return fileError("close", path, errno);
  return ok();
}

Result<void> makeFolder(const std::string& path, mode_t) {
  if (!::CreateDirectoryW(wide(path).c_str(), nullptr)) return lastFileError("mkdir", path);
  return ok();
}

Result<void> removeFolder(const std::string& path) {
  if (!::RemoveDirectoryW(wide(path).c_str())) return lastFileError("remove", path);
  return ok();
}

// Without MOVEFILE_REPLACE_EXISTING any file or folder at `to` stops the move.
Result<void> renameNoReplace(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Error::link("rename", from, to, win32::systemErrorOf(::GetLastError()));
  }
  return ok();
}

Result<void> removeFile(const std::string& path) {
  if (!::DeleteFileW(wide(path).c_str())) return lastFileError("remove", path);
  return ok();
}

Result<void> renameFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Error::link("rename", from, to, win32::systemErrorOf(::GetLastError()));
  }
  return ok();
}

Result<void> linkFile(const std::string& path, const std::string& name) {
  if (!::CreateHardLinkW(wide(name).c_str(), wide(path).c_str(), nullptr)) {
    return Error::link("link", path, name, win32::systemErrorOf(::GetLastError()));
  }
  return ok();
}

Result<std::string> makeTemporaryFolder(std::string_view prefix, const std::string& parent) {
  const std::string base = pathText(utf8Path(parent.empty() ? temporaryFolder() : parent) / utf8Path(prefix));
  for (int attempt = 0;; ++attempt) {
    std::string folder = base + randomPart();
    if (::CreateDirectoryW(wide(folder).c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) return lastFileError("mkdir", base + "XXXXXX");
  }
}

}  // namespace vrel
