#include "engine/transfer/receive_space.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/files.h"

namespace vrel::engine {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in one folder; nothing when it vanished meanwhile.
Result<std::vector<std::string>> namesIn(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return Error::file("open", folder, systemError(errno));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return Error::file("read", folder, systemError(errno));
  return names;
}

double gigabytes(double bytes) { return bytes / 1'000'000'000; }

}  // namespace

int64_t cacheQuotaBytes(int64_t cacheGiB) { return (cacheGiB > 0 ? cacheGiB : kDefaultCacheGiB) << 30; }

Result<int64_t> cacheBytes(const Context& ctx, const std::string& folder) {
  int64_t bytes = 0;
  int64_t entries = 0;
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    if (auto ended = ctx.err()) return *std::move(ended);
    const std::string path = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return Error::file("lstat", path, systemError(errno));
    }
    if (++entries > kMaxFolderEntries) return Error::of(kTooManyEntries);
    if (!S_ISDIR(info.st_mode)) {
      bytes += info.st_size;
      continue;
    }
    for (std::string& name : TRY(namesIn(path))) pending.push_back(path + "/" + name);
  }
  return bytes;
}

Result<uint64_t> availableDiskBytes(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return Error("invalid argument: path contains a NUL character");
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return Error::file("statvfs", folder, systemError(errno));
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

Result<void> checkTransferSpace(const std::string& folder, int64_t bytes, const FreeDiskBytes& freeBytes) {
  TRY(makeFolders(folder, 0700));
  const uint64_t available = TRY(freeBytes(folder));
  const auto wanted = static_cast<uint64_t>(bytes);
  if (bytes >= 0 && wanted <= available && available - wanted >= static_cast<uint64_t>(kFreeSpaceMargin)) return ok();
  return Error(fmt::format("espace disque insuffisant : {:.1f} Go disponibles, {:.1f} Go à recevoir",
                           gigabytes(static_cast<double>(available)), gigabytes(static_cast<double>(bytes))));
}

ReceiveSpace::ReceiveSpace(std::string dataDirectory, FreeDiskBytes freeBytes)
    : dataDirectory_(std::move(dataDirectory)), freeBytes_(std::move(freeBytes)) {}

Result<int64_t> ReceiveSpace::usedBytes(const Context& ctx) const {
  int64_t used = 0;
  for (std::string_view name : {kClipboardTransfersFolder, kFilesReceivedFolder, kDragTransfersFolder}) {
    const std::string folder = dataDirectory_ + "/" + std::string(name);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return Error(std::string(kErrUnsafeFolder));
    used += TRY(cacheBytes(ctx, folder));
  }
  return used;
}

Result<SpaceReservation> ReceiveSpace::reserve(const Context& ctx, int64_t bytes, int64_t cacheGiB) {
  std::lock_guard lock(mu_);
  if (bytes < 0 || reservations_ >= kMaxReservations) return Error(std::string(kErrReceptionsBusy));
  const int64_t quota = cacheQuotaBytes(cacheGiB);
  const int64_t used = TRY(usedBytes(ctx));
  if (bytes > quota || used > quota - bytes || reservedBytes_ > quota - used - bytes) {
    return Error(std::string(kErrQuotaReached));
  }
  TRY(checkTransferSpace(dataDirectory_, reservedBytes_ + bytes, freeBytes_));
  reservedBytes_ += bytes;
  ++reservations_;
  return SpaceReservation([this, bytes] {
    std::lock_guard lock(mu_);
    reservedBytes_ -= bytes;
    --reservations_;
  });
}

}  // namespace vrel::engine
