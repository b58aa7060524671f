#include "engine/transfer/receive_space.h"

#include <vector>

#include <fmt/format.h>

#include "base/utf8_path.h"
#include "base/files.h"
#include "base/folders.h"

namespace vrel::engine {
namespace {

// The names in one folder; nothing when it vanished meanwhile.
Result<std::vector<std::string>> namesIn(const std::string& folder) {
  auto names = folderNames(folder);
  if (!names && names.error().is(kNotExist)) return std::vector<std::string>{};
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
    auto facts = pathFacts(path);
    if (!facts) {
      if (facts.error().is(kNotExist)) continue;
      return facts.error();
    }
    if (++entries > kMaxFolderEntries) return Error::of(kTooManyEntries);
    if (facts->kind != PathKind::kFolder) {
      bytes += static_cast<int64_t>(facts->size);
      continue;
    }
    for (std::string& name : TRY(namesIn(path))) pending.push_back(pathInFolder(path, name));
  }
  return bytes;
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
    const std::string folder = pathInFolder(dataDirectory_, name);
    if (auto facts = pathFacts(folder); facts && facts->kind == PathKind::kLink) return Error(std::string(kErrUnsafeFolder));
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
