#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>

#include "base/fd.h"

namespace vrel {
namespace {

Error fileError(const char* op, const std::string& path, int errnum) {
  return Error::file(op, path, systemError(errnum));
}

std::string folderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Removes a file this module created unless the work that made it succeeded.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(std::string path) : path_(std::move(path)) {}
  ~RemoveUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

std::string defaultTemporaryPrefix(const std::string& path) {
  return "." + std::filesystem::path(path).filename().string() + ".tmp-";
}

// The random part mkostemp puts in place of "XXXXXX".
bool isRandomPart(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

class FdWriter final : public Writer {
 public:
  FdWriter(int fd, const std::string& path) : fd_(fd), path_(path) {}
  Result<void> write(std::string_view data) override { return writeAll(fd_, path_, data); }

 private:
  int fd_;
  const std::string& path_;
};

// Reads a file and fails once it passes `maxBytes`, as a file that grew while it was read.
class BoundedFdReader final : public Reader {
 public:
  BoundedFdReader(int fd, const std::string& path, size_t maxBytes) : fd_(fd), path_(path), maxBytes_(maxBytes) {}
  Result<size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fileError("read", path_, errno);
      if (n == 0) return Error::of(kEndOfStream);
      used_ += static_cast<size_t>(n);
      if (used_ > maxBytes_) return tooLarge();
      return static_cast<size_t>(n);
    }
  }
  Error tooLarge() const {
    return Error::file("read", path_, Error::of(kFileTooLarge, fmt::format("file is larger than {} bytes", maxBytes_)));
  }

 private:
  int fd_;
  const std::string& path_;
  size_t maxBytes_;
  size_t used_ = 0;
};

}  // namespace

Result<void> replaceFile(const std::string& path, std::string_view data) {
  return replaceFile(path, data, defaultTemporaryPrefix(path));
}

Result<void> replaceFile(const std::string& path, std::string_view data, std::string_view temporaryPrefix) {
  return replaceFileWith(path, temporaryPrefix, [data](Writer& file) { return file.write(data); });
}

Result<void> replaceFileWith(const std::string& path, std::string_view temporaryPrefix,
                             const std::function<Result<void>(Writer& file)>& write) {
  std::string folder = folderOf(path);
  std::string pattern = folder + "/" + std::string(temporaryPrefix) + "XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return fileError("create temporary file for", path, errno);
  RemoveUnlessKept temporary(pattern);
  if (::fchmod(fd.get(), 0600) != 0) return fileError("chmod", temporary.path(), errno);
  FdWriter file(fd.get(), temporary.path());
  TRY(write(file));
  if (::fsync(fd.get()) != 0) return fileError("sync", temporary.path(), errno);
  if (::close(fd.release()) != 0) return fileError("close", temporary.path(), errno);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return Error::link("rename", temporary.path(), path, systemError(errno));
  }
  temporary.keep();
  // The rename is durable only once the folder is; some file systems cannot flush a
  // folder, and the content is already in place then.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ok();
}

void removeReplaceLeftovers(const std::string& path) { removeReplaceLeftovers(path, defaultTemporaryPrefix(path)); }

void removeReplaceLeftovers(const std::string& path, std::string_view prefix) {
  std::error_code failed;
  for (std::filesystem::directory_iterator it(folderOf(path), failed), end; !failed && it != end;
       it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && isRandomPart(std::string_view(name).substr(prefix.size()))) {
      removeLeftoverTemporary(it->path().string());
    }
  }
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

Result<std::string> readFileBounded(const std::string& path, size_t maxBytes) {
  std::string content;
  TRY(readFileWith(path, maxBytes, [&](Reader& file, size_t size) -> Result<void> {
    // One byte of room past the size sees the end without a second buffer.
    content.resize(size + 1);
    size_t used = 0;
    for (;;) {
      if (used == content.size()) content.resize(std::max<size_t>(content.size() * 2, 4096));
      auto got = file.read(std::span<char>(content.data() + used, content.size() - used));
      if (!got) {
        if (got.error().is(kEndOfStream)) break;
        return got.error();
      }
      used += *got;
    }
    content.resize(used);
    return ok();
  }));
  return content;
}

Result<void> readFileWith(const std::string& path, size_t maxBytes,
                          const std::function<Result<void>(Reader& file, size_t size)>& read) {
  // O_NONBLOCK keeps a named pipe in the way from blocking the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    int openErrno = errno;
    struct stat st{};
    if (openErrno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Error::file("open", path, Error("refusing to follow a symbolic link"));
    }
    return fileError("open", path, openErrno);
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fileError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::file("open", path, Error("not a regular file"));
  BoundedFdReader file(fd.get(), path, maxBytes);
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return file.tooLarge();
  return read(file, static_cast<size_t>(st.st_size));
}

Result<void> writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    if (n == 0) return Error::file("write", path, Error::of(kEndOfStream, "wrote no bytes"));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fileError("remove", path, errno);
  return ok();
}

std::string temporaryFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? "/tmp" : folder.string();
}

Result<std::string> makeTemporaryFolder(std::string_view prefix, const std::string& parent) {
  std::string folder = fmt::format("{}/{}XXXXXX", parent.empty() ? temporaryFolder() : parent, prefix);
  const std::string pattern = folder;
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(folder.data()) == nullptr) return fileError("mkdir", pattern, errno);
  return folder;
}

}  // namespace vrel
