#include "updateclient/file_ops.h"

#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/utf8_path.h"
#include "updateclient/texts.h"
#include "installlayout/payload_names.h"
#include "updatefeed/installation.h"

namespace vrel::updateclient {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 64 * 1024;

std::string fileNameOf(const std::string& path) { return pathText(utf8Path(path).filename()); }

Result<void> removeIfPresent(const std::string& path) {
  auto removed = vrel::removeFile(path);
  if (!removed && removed.error().is(kNotExist)) return ok();
  return removed;
}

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
      (void)vrel::removeFile(staged);
      return *std::move(failure);
    }
  }
}

// `staged` as a second name of `file`, with `mode`: nothing is written.
Result<void> linkStaged(const FileOps& ops, const std::string& file, const std::string& staged, mode_t mode) {
  TRY(removeIfPresent(staged));
  TRY(ops.linkFile(file, staged));
  if (auto protectedMode = setPathMode(staged, mode); !protectedMode) {
    (void)vrel::removeFile(staged);
    return protectedMode.error();
  }
  return ok();
}

}  // namespace

mode_t installedMode(std::string_view fileName) {
  return installlayout::IsProgramFile(fileName) ? 0700 : 0600;
}

Result<void> writeCopy(const std::string& source, const std::string& destination, mode_t mode) {
  UniqueFd in = TRY(openFile(source));
  TRY(removeIfPresent(destination));
  auto created = createNewFile(destination, mode);
  if (!created) return Error::file("create", destination, *created.error().cause());
  UniqueFd out = std::move(*created);

  Result<void> copied = ok();
  FdReader reader(in.get(), source);
  std::string chunk(kChunk, '\0');
  while (copied) {
    auto n = reader.read(chunk);
    if (!n) {
      if (!n.error().is(kEndOfStream)) copied = n.error();
      break;
    }
    copied = writeAll(out.get(), destination, std::string_view(chunk.data(), *n));
  }
  if (copied) copied = setFileMode(out.get(), destination, mode);
  Result<void> flushed = flushFile(out.get(), destination);
  Result<void> closed = closeFile(out, destination);
  for (Result<void>* step : {&copied, &flushed, &closed}) {
    if (!*step) {
      (void)vrel::removeFile(destination);
      return step->error();
    }
  }
  return ok();
}

Result<void> FileOps::removeFile(const std::string& path) const { return vrel::removeFile(path); }

Result<void> FileOps::renameFile(const std::string& from, const std::string& to) const {
  return vrel::renameFile(from, to);
}

Result<void> FileOps::linkFile(const std::string& from, const std::string& to) const {
  return vrel::linkFile(from, to);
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
