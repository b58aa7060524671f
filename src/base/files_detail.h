// Pieces the portable file code and its POSIX and Windows halves share. Private to base.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/files.h"
#include "base/utf8_path.h"

namespace vrel::detail {

inline Error fileError(const char* op, const std::string& path, int errnum) {
  return Error::file(op, path, systemError(errnum));
}

// A NUL would end the path early at the system call, naming another file.
inline Result<void> checkNoNul(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error("invalid argument: path contains a NUL character");
  return ok();
}

inline std::string folderOf(const std::string& path) {
  std::string folder = pathText(utf8Path(path).parent_path());
  return folder.empty() ? "." : folder;
}

// The six random characters of a temporary name, as mkostemp and mkdtemp make them.
inline bool isRandomPart(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Removes a file this module created unless the work that made it succeeded.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(std::string path) : path_(std::move(path)) {}
  ~RemoveUnlessKept() {
    if (!kept_) (void)removeFile(path_);
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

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
  Result<size_t> read(std::span<char> buffer) override;
  Error tooLarge() const {
    return Error::file("read", path_, Error::of(kFileTooLarge, fmt::format("file is larger than {} bytes", maxBytes_)));
  }

 private:
  int fd_;
  const std::string& path_;
  size_t maxBytes_;
  size_t used_ = 0;
};

}  // namespace vrel::detail
