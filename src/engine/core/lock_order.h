// The engine's locks in their one global order. Every ordered lock carries its rank; with lock
// checks on (every build but Release), taking a lock whose rank is not above every rank the
// thread already holds aborts, so a test that would deadlock in the field fails at once.
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

namespace vrel::engine {

// Lower ranks are taken first. The store's lock is innermost and lives in the store itself.
enum class LockRank : int {
  kKeyboardTransition = 10,
  kKeyboardState = 20,
  // The keyboard workshop's half of the keyboard state; held only for short reads and writes.
  kKeyboardWorkshop = 25,
  kConfiguration = 30,
  kStartup = 40,
  kSourceIntent = 50,
  kNativeSource = 60,
  // The receive folders' reservations and the file drops' registry: each taken alone.
  kTransferSpace = 62,
  kFileTransfers = 63,
  // The native drags' slots and phases; taken alone.
  kNativeDrags = 64,
  // Held across every write of received content to the clipboard.
  kClipboardApply = 65,
  kGroup = 70,
  kSession = 80,
  // The clipboard controller's switching; it may log, so it comes before the emit lock.
  kClipboardLifecycle = 85,
  kEmit = 90,
  kOutput = 100,
  // The clipboard transfers' state, then the clipboard's echo state; cancel functions only.
  kClipboardTransfers = 104,
  kClipboardEcho = 106,
  // The clipboard controller's session and generation; nothing is taken under it.
  kClipboardController = 110,
};

std::string_view rankName(LockRank rank);

namespace lockorder {
// Records that this thread takes a lock of `rank`; aborts when the order is broken.
void acquire(LockRank rank);
void release(LockRank rank);
}  // namespace lockorder

// A mutex with its rank; use it with std::lock_guard and std::unique_lock.
class RankedMutex {
 public:
  explicit RankedMutex(LockRank rank) : rank_(rank) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock() {
#ifdef VREL_LOCK_CHECKS
    lockorder::acquire(rank_);
#endif
    mu_.lock();
  }
  void unlock() {
    mu_.unlock();
#ifdef VREL_LOCK_CHECKS
    lockorder::release(rank_);
#endif
  }
  // Gives up after `wait`; the order is checked all the same. It polls, for the holder is
  // rare and the thread sanitizer of this compiler does not follow a timed lock.
  bool try_lock_for(std::chrono::steady_clock::duration wait) {
#ifdef VREL_LOCK_CHECKS
    lockorder::acquire(rank_);
#endif
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
      if (mu_.try_lock()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
#ifdef VREL_LOCK_CHECKS
    lockorder::release(rank_);
#endif
    return false;
  }
  LockRank rank() const { return rank_; }

 private:
  const LockRank rank_;
  std::mutex mu_;
};

}  // namespace vrel::engine
