// A tree of files read from one folder down, one component at a time and never through a link:
// a folder of the tree that became a link after it was listed cannot lead a reader outside it.
// Failures are bare causes (the caller names the operation and path): a link or anything else
// where a folder was expected has the errno ELOOP or ENOTDIR, a link where a file is opened ELOOP.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/folders.h"
#include "base/result.h"

namespace vrel {

// What an open file is, to tell a file swapped or changed since it was looked at.
struct FileIdentity {
  PathKind kind = PathKind::kOther;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t index = 0;     // the file's number on its device
  int64_t modified = 0;   // last write, nanoseconds on the system's own scale

  bool sameFile(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

// The identity of the open file `fd`.
Result<FileIdentity> identityOf(int fd);

class OpenFolder {
 public:
  // The folder `path`; a link there is followed only with `followLink`.
  static Result<OpenFolder> open(const std::string& path, bool followLink);

  OpenFolder(OpenFolder&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  OpenFolder& operator=(OpenFolder&& other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~OpenFolder();

  // The names in this folder but "." and "..", in the system's order.
  Result<std::vector<std::string>> names() const;
  // The folder `name` inside this one.
  Result<OpenFolder> folder(const std::string& name) const;
  // The identity of the entry `name` itself, a link reported as one.
  Result<FileIdentity> entryIdentity(const std::string& name) const;
  // The entry `name` opened for reading; a link fails (ELOOP).
  Result<UniqueFd> openForReading(const std::string& name) const;

 private:
  struct State;
  explicit OpenFolder(State* state) : state_(state) {}
  State* state_ = nullptr;
};

}  // namespace vrel
