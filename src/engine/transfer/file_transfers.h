// The file drops running on this node, each direction apart, by transfer id: at most two in
// each direction, each cancellable by its id or all at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/core/lock_order.h"

namespace vrel::engine {

inline constexpr std::string_view kFileDropPrefix = "files:";
inline constexpr size_t kMaxFileDropsPerDirection = 2;
inline constexpr std::string_view kErrTwoFileDrops = "deux transferts de fichiers sont déjà en cours";
inline constexpr std::string_view kErrFileDropRunning = "ce transfert est déjà en cours";

// Absolute by Windows rules (a drive letter and a separator, or two separators first), or by
// this build's own: what dropped and dragged files must be.
bool absoluteLocalPath(std::string_view path);

class FileTransfers {
 public:
  // Registers a running drop with the cancel function of its context.
  Result<void> add(const std::string& id, std::function<void()> cancel, bool incoming) {
    std::lock_guard lock(mu_);
    auto& drops = incoming ? incoming_ : outgoing_;
    if (drops.size() >= kMaxFileDropsPerDirection) return Error(std::string(kErrTwoFileDrops));
    if (!drops.try_emplace(id, std::move(cancel)).second) return Error(std::string(kErrFileDropRunning));
    return ok();
  }
  void finish(const std::string& id, bool incoming) {
    std::lock_guard lock(mu_);
    (incoming ? incoming_ : outgoing_).erase(id);
  }
  // The drops of that id in both directions, every drop for an empty id. They stay
  // registered until they end.
  void cancel(std::string_view id) {
    std::lock_guard lock(mu_);
    for (auto* drops : {&outgoing_, &incoming_}) {
      for (const auto& [running, cancelDrop] : *drops) {
        if (id.empty() || running == id) cancelDrop();
      }
    }
  }

 private:
  // Cancel functions are called under it: they only cancel a context.
  RankedMutex mu_{LockRank::kFileTransfers};
  std::map<std::string, std::function<void()>, std::less<>> outgoing_, incoming_;
};

}  // namespace vrel::engine
