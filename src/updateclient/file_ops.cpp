#include "updateclient/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/fd.h"
#include "base/files.h"
#include "updateclient/texts.h"
#include "installlayout/payload_names.h"
#include "updatefeed/installation.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 64 * 1024;

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// One attempt to put the staged file in place; the error to remember otherwise.
std::optional<Error> moveIntoPlace(const FileOps& ops, const std::string& staged, const std::string& destination) {
  const std::string name = fileNameOf(destination);
  if (ops.renameFile(staged, destination)) return std::nullopt;
  if (auto removed = ops.removeFile(destination); !removed && !removed.error().is(kNotExist)) {
    return wrap(removed.error(), kRemoveLocked + name);
  }
  if (auto renamed = ops.renameFile(staged, destination); !renamed) return wrap(renamed.error(), kRenameStaged + name);
  return std::nullopt;
}

// Moves the staged file over `destination`, retried as copyFile says; the staged file goes
// when it cannot.
Result<void> placeStaged(const Context& ctx, const FileOps& ops, const std::string& staged,
                         const std::string& destination) {
  const Deadline limit = Deadline::after(ctx.clock(), kReplaceRetryLimit);
  for (;;) {
    std::optional<Error> failure = moveIntoPlace(ops, staged, destination);
    if (!failure) return ok();
    if (limit.passed(ctx.clock()) || !ctx.sleep(kReplaceRetryPause)) {
      ::unlink(staged.c_str());
      return *std::move(failure);
    }
  }
}

// `staged` as a second name of `file`, with `mode`: nothing is written.
Result<void> linkStaged(const FileOps& ops, const std::string& file, const std::string& staged, mode_t mode) {
  if (::unlink(staged.c_str()) != 0 && errno != ENOENT) return Error::file("remove", staged, systemError(errno));
  TRY(ops.linkFile(file, staged));
  if (::chmod(staged.c_str(), mode) != 0) {
    Error failure = Error::file("chmod", staged, systemError(errno));
    ::unlink(staged.c_str());
    return failure;
  }
  return ok();
}

}  // namespace

mode_t installedMode(std::string_view fileName) {
  return installlayout::IsProgramFile(fileName) ? 0700 : 0600;
}

Result<void> writeCopy(const std::string& source, const std::string& destination, mode_t mode) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Error::file("open", source, systemError(errno));
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) {
    return Error::file("remove", destination, systemError(errno));
  }
  UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.valid()) return Error::file("create", destination, systemError(errno));

  Result<void> copied = ok();
  std::string chunk(kChunk, '\0');
  while (copied) {
    const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
    if (n == 0) break;
    if (n > 0) {
      copied = writeAll(out.get(), destination, std::string_view(chunk.data(), static_cast<size_t>(n)));
    } else if (errno != EINTR) {
      copied = Error::file("read", source, systemError(errno));
    }
  }
  if (copied && ::fchmod(out.get(), mode) != 0) copied = Error::file("chmod", destination, systemError(errno));
  Result<void> flushed = ok();
  if (::fsync(out.get()) != 0) flushed = Error::file("sync", destination, systemError(errno));
  Result<void> closed = ok();
  if (::close(out.release()) != 0) closed = Error::file("close", destination, systemError(errno));
  for (Result<void>* step : {&copied, &flushed, &closed}) {
    if (!*step) {
      ::unlink(destination.c_str());
      return step->error();
    }
  }
  return ok();
}

Result<void> FileOps::removeFile(const std::string& path) const {
  if (::unlink(path.c_str()) != 0) return Error::file("remove", path, systemError(errno));
  return ok();
}

Result<void> FileOps::renameFile(const std::string& from, const std::string& to) const {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::link("rename", from, to, systemError(errno));
  return ok();
}

Result<void> FileOps::linkFile(const std::string& from, const std::string& to) const {
  if (::link(from.c_str(), to.c_str()) != 0) return Error::link("link", from, to, systemError(errno));
  return ok();
}

const FileOps& systemFileOps() {
  static const FileOps ops;
  return ops;
}

Result<void> copyFile(const Context& ctx, const FileOps& ops, const std::string& source,
                      const std::string& destination) {
  const std::string staged = destination + kStagedSuffix;
  TRY(writeCopy(source, staged, installedMode(fileNameOf(destination))));
  return placeStaged(ctx, ops, staged, destination);
}

Result<void> restoreFile(const Context& ctx, const FileOps& ops, const std::string& backup,
                         const std::string& destination) {
  const std::string staged = destination + kStagedSuffix;
  if (linkStaged(ops, backup, staged, installedMode(fileNameOf(destination)))) {
    return placeStaged(ctx, ops, staged, destination);
  }
  // A failed removal is met again, and reported, by the copy's own retries.
  (void)ops.removeFile(destination);
  return copyFile(ctx, ops, backup, destination);
}

bool sameFileContent(const std::string& a, const std::string& b) {
  const auto first = updatefeed::fileDigest(a);
  const auto second = updatefeed::fileDigest(b);
  return first && second && first->bytes == second->bytes && first->sha256 == second->sha256;
}

}  // namespace vrel::updateclient
