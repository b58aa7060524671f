#include "engine/core/lock_order.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/thread_slot.h"

namespace vrel::engine {

std::string_view rankName(LockRank rank) {
  switch (rank) {
    case LockRank::kKeyboardTransition: return "keyboard transition";
    case LockRank::kKeyboardState: return "keyboard state";
    case LockRank::kKeyboardWorkshop: return "keyboard workshop";
    case LockRank::kConfiguration: return "configuration";
    case LockRank::kStartup: return "start-up";
    case LockRank::kSourceIntent: return "source intent";
    case LockRank::kNativeSource: return "native source";
    case LockRank::kTransferSpace: return "transfer space";
    case LockRank::kFileTransfers: return "file transfers";
    case LockRank::kNativeDrags: return "native drags";
    case LockRank::kClipboardApply: return "clipboard apply";
    case LockRank::kGroup: return "group";
    case LockRank::kSession: return "session";
    case LockRank::kClipboardLifecycle: return "clipboard lifecycle";
    case LockRank::kEmit: return "emit";
    case LockRank::kOutput: return "output";
    case LockRank::kClipboardTransfers: return "clipboard transfers";
    case LockRank::kClipboardEcho: return "clipboard";
    case LockRank::kClipboardController: return "clipboard controller";
  }
  return "unknown";
}

namespace lockorder {
namespace {

// The ranks each thread holds, in the order it took them. A slot rather than a thread_local:
// mingw's emulated thread storage may free the vector before its destructor runs.
ThreadSlot<std::vector<LockRank>> tHeld;

}  // namespace

void acquire(LockRank rank) {
  std::vector<LockRank>& held = tHeld.get();
  for (LockRank h : held) {
    if (static_cast<int>(h) >= static_cast<int>(rank)) {
      std::fprintf(stderr, "lock order violated: taking the %.*s lock while holding the %.*s lock\n",
                   static_cast<int>(rankName(rank).size()), rankName(rank).data(),
                   static_cast<int>(rankName(h).size()), rankName(h).data());
      std::abort();
    }
  }
  held.push_back(rank);
}

void release(LockRank rank) {
  // Locks may be released out of order (a unique_lock let go early).
  std::vector<LockRank>& held = tHeld.get();
  auto it = std::find(held.rbegin(), held.rend(), rank);
  if (it != held.rend()) held.erase(std::next(it).base());
}

}  // namespace lockorder
}  // namespace vrel::engine
