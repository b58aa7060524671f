// The receive folders in the data folder, where everything a bulk channel brings is written
// before it is used: their size, the user's quota over the three together, the free-space
// margin of the disk, and the number of receptions that may hold room at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/folders.h"  // availableDiskBytes, the FreeDiskBytes of the real disk
#include "base/result.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

inline constexpr std::string_view kClipboardTransfersFolder = "Clipboard Transfers";
inline constexpr std::string_view kFilesReceivedFolder = "Files Received";
inline constexpr std::string_view kDragTransfersFolder = "Drag Transfers";

// The disk keeps at least this much free after a reception.
inline constexpr int64_t kFreeSpaceMargin = int64_t{1} << 30;
// A walk of a receive folder stops past this many entries.
inline constexpr int64_t kMaxFolderEntries = 100'000;
inline constexpr int kMaxReservations = 2;
// The quota where the setting gives none (0 or less), in GiB.
inline constexpr int64_t kDefaultCacheGiB = 20;

inline constexpr ErrorKind kTooManyEntries{"plus de 100 000 éléments dans le dossier de réception"};
inline constexpr std::string_view kErrReceptionsBusy = "réceptions occupées ou taille invalide";
inline constexpr std::string_view kErrUnsafeFolder = "dossier de réception non sûr";
inline constexpr std::string_view kErrQuotaReached =
    "quota total de réception atteint ; libérez des fichiers dans les dossiers de transferts Vrel";

// The bytes free for this user on the disk that holds a folder.
using FreeDiskBytes = std::function<Result<uint64_t>(const std::string& folder)>;

// The quota in bytes for a stored "clipboard_cache_gib".
int64_t cacheQuotaBytes(int64_t cacheGiB);

// The total size of the files below `folder`, links not followed. Entries that vanish during
// the walk, the folder itself included, count as nothing; past kMaxFolderEntries entries the
// walk stops with kTooManyEntries.
Result<int64_t> cacheBytes(const Context& ctx, const std::string& folder);

// Whether the disk of `folder` (created 0700 when missing) takes `bytes` more and keeps the
// margin free.
Result<void> checkTransferSpace(const std::string& folder, int64_t bytes, const FreeDiskBytes& freeBytes);

// Room held for one reception; given back by release() or when the object goes.
class SpaceReservation {
 public:
  SpaceReservation() = default;
  explicit SpaceReservation(std::function<void()> release) : release_(std::move(release)) {}
  SpaceReservation(SpaceReservation&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  SpaceReservation& operator=(SpaceReservation&& other) noexcept {
    if (this != &other) {
      release();
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  ~SpaceReservation() { release(); }

  // Gives the room back once; later calls do nothing.
  void release() {
    if (auto give = std::exchange(release_, nullptr)) give();
  }

 private:
  std::function<void()> release_;
};

// The room promised to receptions still running, decided one reservation at a time.
class ReceiveSpace {
 public:
  // `dataDirectory` holds the three receive folders.
  ReceiveSpace(std::string dataDirectory, FreeDiskBytes freeBytes);
  ReceiveSpace(const ReceiveSpace&) = delete;
  ReceiveSpace& operator=(const ReceiveSpace&) = delete;

  // Room for one reception of `bytes` under a quota of `cacheGiB`; the reservation may be
  // released from any task, and must be before this object goes.
  Result<SpaceReservation> reserve(const Context& ctx, int64_t bytes, int64_t cacheGiB);

  const std::string& dataDirectory() const { return dataDirectory_; }

 private:
  Result<int64_t> usedBytes(const Context& ctx) const;

  const std::string dataDirectory_;
  const FreeDiskBytes freeBytes_;
  RankedMutex mu_{LockRank::kTransferSpace};
  // Under mu_.
  int64_t reservedBytes_ = 0;
  int reservations_ = 0;
};

}  // namespace vrel::engine
