#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files_detail.h"

namespace vrel {

using detail::FdWriter;
using detail::fileError;
using detail::folderOf;
using detail::RemoveUnlessKept;

namespace {

// The rename is durable only once the folder is; some file systems cannot flush a folder, and
// the content is already in place then.
Result<void> renameDurably(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::link("rename", from, to, systemError(errno));
  UniqueFd dir(::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ok();
}

Result<void> flushAndClose(UniqueFd& fd, const std::string& path) {
  TRY(flushFile(fd.get(), path));
  return closeFile(fd, path);
}

// Without RENAME_NOREPLACE: a file gets a second name, which fails on an existing target, and
// loses its first; a folder takes over an empty folder made just for it, which rename(2)
// replaces only while it is still empty. The errno of the failure, or 0.
int renameByClaim(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  ::rmdir(to.c_str());
  return err;
}

}  // namespace

Result<void> replaceFileWith(const std::string& path, std::string_view temporaryPrefix,
                             const std::function<Result<void>(Writer& file)>& write) {
  std::string pattern = folderOf(path) + "/" + std::string(temporaryPrefix) + "XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return fileError("create temporary file for", path, errno);
  RemoveUnlessKept temporary(pattern);
  if (::fchmod(fd.get(), 0600) != 0) return fileError("chmod", temporary.path(), errno);
  FdWriter file(fd.get(), temporary.path());
  TRY(write(file));
  TRY(flushAndClose(fd, temporary.path()));
  TRY(renameDurably(temporary.path(), path));
  temporary.keep();
  return ok();
}

Result<void> replaceFileThrough(const std::string& path, const std::string& temporary, std::string_view data,
                                const ReplaceSteps& steps) {
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return wrap(fileError("open", temporary, errno), steps.write);
  RemoveUnlessKept made(temporary);
  if (auto written = writeAll(fd.get(), temporary, data); !written) return wrap(written.error(), steps.write);
  // A leftover of that name keeps its old mode through O_TRUNC.
  if (::fchmod(fd.get(), 0600) != 0) return wrap(fileError("chmod", temporary, errno), steps.protect);
  if (auto flushed = flushAndClose(fd, temporary); !flushed) return wrap(flushed.error(), steps.write);
  if (auto renamed = renameDurably(temporary, path); !renamed) return wrap(renamed.error(), steps.commit);
  made.keep();
  return ok();
}

void removeLeftoverTemporary(const std::string& temporary) {
  struct stat st{};
  if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(temporary.c_str());
}

Result<void> createExclusive(const std::string& path, std::string_view data, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return fileError("create", path, errno);
  RemoveUnlessKept created(path);
  TRY(writeAll(fd.get(), path, data));
  if (::close(fd.release()) != 0) return fileError("close", path, errno);
  created.keep();
  return ok();
}

Result<std::string> createUniqueFile(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                     std::string_view data) {
  std::string pattern = folder + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkstemps makes the file 0600.
  UniqueFd fd(::mkstemps(pattern.data(), static_cast<int>(suffix.size())));
  if (!fd.valid()) return fileError("create", pattern, errno);
  RemoveUnlessKept created(pattern);
  TRY(writeAll(fd.get(), pattern, data));
  if (::close(fd.release()) != 0) return fileError("close", pattern, errno);
  created.keep();
  return pattern;
}

Result<void> makeFolders(const std::string& path, mode_t mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(path)) {
    partial /= part;
    if (part.empty() || ::mkdir(partial.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return fileError("mkdir", path, errno);
    if (::stat(partial.c_str(), &st) != 0) return fileError("mkdir", path, errno);
    if (!S_ISDIR(st.st_mode)) return fileError("mkdir", path, ENOTDIR);
  }
  return ok();
}

Result<OpenedFile> openRegularFile(const std::string& path) {
  // O_NONBLOCK keeps a named pipe in the way from blocking the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    int openErrno = errno;
    struct stat st{};
    if (openErrno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Error::file("open", path, Error::of(kLinkRefused));
    }
    return fileError("open", path, openErrno);
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fileError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::file("open", path, Error::of(kNotRegularFile));
  return OpenedFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

Result<UniqueFd> createNewFile(const std::string& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openEmptied(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openForAppend(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<UniqueFd> openForUpdate(const std::string& path, bool create) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  if (!fd.valid()) return fileError("open", path, errno);
  return fd;
}

Result<size_t> readAt(int fd, const std::string& path, std::span<std::byte> data, uint64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("read", path, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<void> writeAt(int fd, const std::string& path, std::span<const std::byte> data, uint64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    if (n == 0) return Error::file("write", path, Error::of(kEndOfStream, "wrote no bytes"));
    done += static_cast<size_t>(n);
  }
  return ok();
}

Result<void> setFileMode(int fd, const std::string& path, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return fileError("chmod", path, errno);
  return ok();
}

Result<void> setPathMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return fileError("chmod", path, errno);
  return ok();
}

Result<void> flushFile(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return fileError("sync", path, errno);
  return ok();
}

Result<void> closeFile(UniqueFd& fd, const std::string& path) {
  if (::close(fd.release()) != 0) return fileError("close", path, errno);
  return ok();
}

Result<void> makeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return fileError("mkdir", path, errno);
  return ok();
}

Result<void> removeFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return fileError("remove", path, errno);
  return ok();
}

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  int err = errno;
  if (err == EINVAL) err = renameByClaim(from, to);  // a file system without the flag
  if (err == 0) return ok();
  // The empty folder a folder's rename would have replaced counts as taken, as any name.
  if (err == ENOTEMPTY) err = EEXIST;
  return Error::link("rename", from, to, systemError(err));
}

Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fileError("remove", path, errno);
  return ok();
}

Result<void> renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::link("rename", from, to, systemError(errno));
  return ok();
}

Result<void> linkFile(const std::string& path, const std::string& name) {
  if (::link(path.c_str(), name.c_str()) != 0) return Error::link("link", path, name, systemError(errno));
  return ok();
}

Result<std::string> makeTemporaryFolder(std::string_view prefix, const std::string& parent) {
  std::string folder = fmt::format("{}/{}XXXXXX", parent.empty() ? temporaryFolder() : parent, prefix);
  const std::string pattern = folder;
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(folder.data()) == nullptr) return fileError("mkdir", pattern, errno);
  return folder;
}

}  // namespace vrel
