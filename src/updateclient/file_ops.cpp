#include "updateclient/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/fd.h"
#include "base/files.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 64 * 1024;
constexpr mode_t kStagedMode = 0700;  // program files stay runnable, by their owner only

// Reads `fd` to its end, handing each piece to `use`.
template <typename Use>
Result<void> readThrough(int fd, const std::string& path, Use&& use) {
  std::string chunk(kChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::file("read", path, systemError(errno));
    }
    if (n == 0) return ok();
    TRY(use(std::string_view(chunk.data(), static_cast<size_t>(n))));
  }
}

// The staged copy, flushed and closed; nothing of it is left on failure.
Result<void> stageCopy(const std::string& source, const std::string& staged) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Error::file("open", source, systemError(errno));
  if (::unlink(staged.c_str()) != 0 && errno != ENOENT) return Error::file("remove", staged, systemError(errno));
  UniqueFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStagedMode));
  if (!out.valid()) return Error::file("create", staged, systemError(errno));

  Result<void> copied = readThrough(in.get(), source, [&](std::string_view piece) {
    return writeAll(out.get(), staged, piece);
  });
  if (copied && ::fchmod(out.get(), kStagedMode) != 0) copied = Error::file("chmod", staged, systemError(errno));
  Result<void> flushed = ok();
  if (::fsync(out.get()) != 0) flushed = Error::file("sync", staged, systemError(errno));
  Result<void> closed = ok();
  if (::close(out.release()) != 0) closed = Error::file("close", staged, systemError(errno));
  for (Result<void>* step : {&copied, &flushed, &closed}) {
    if (!*step) {
      ::unlink(staged.c_str());
      return step->error();
    }
  }
  return ok();
}

// One attempt to put the staged file in place; the error to remember otherwise.
std::optional<Error> moveIntoPlace(const FileOps& ops, const std::string& staged, const std::string& destination) {
  const std::string name = fs::path(destination).filename().string();
  if (ops.renameFile(staged, destination)) return std::nullopt;
  if (auto removed = ops.removeFile(destination); !removed && !removed.error().is(kNotExist)) {
    return wrap(removed.error(), kRemoveLocked + name);
  }
  if (auto renamed = ops.renameFile(staged, destination); !renamed) return wrap(renamed.error(), kRenameStaged + name);
  return std::nullopt;
}

}  // namespace

Result<void> FileOps::removeFile(const std::string& path) const {
  if (::unlink(path.c_str()) != 0) return Error::file("remove", path, systemError(errno));
  return ok();
}

Result<void> FileOps::renameFile(const std::string& from, const std::string& to) const {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::link("rename", from, to, systemError(errno));
  return ok();
}

const FileOps& systemFileOps() {
  static const FileOps ops;
  return ops;
}

Result<void> copyFile(const Context& ctx, const FileOps& ops, const std::string& source,
                      const std::string& destination) {
  const std::string staged = destination + kStagedSuffix;
  TRY(stageCopy(source, staged));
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

Result<std::string> fileSHA256(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error::file("open", path, systemError(errno));
  Sha256 hash;
  TRY(readThrough(fd.get(), path, [&](std::string_view piece) -> Result<void> {
    hash.update(piece);
    return ok();
  }));
  return hex::encode(hash.finish());
}

bool sameFileContent(const std::string& a, const std::string& b) {
  const auto first = fileSHA256(a);
  const auto second = fileSHA256(b);
  return first && second && *first == *second;
}

}  // namespace vrel::updateclient
