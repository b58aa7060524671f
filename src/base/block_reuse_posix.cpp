#include "base/block_reuse.h"

#include <cstdlib>  // names the C library: glibc defines __GLIBC__ in every header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vrel {

namespace {

using Steady = std::chrono::steady_clock;

// Gives the kept memory back once the last large work is `keptFor` old. Its thread starts with
// the first large work and sleeps until a deadline is set, so an idle process is never woken.
class Returner {
 public:
  void setKeptFor(std::chrono::milliseconds keptFor) {
    std::lock_guard lock(mu_);
    keptFor_ = keptFor;
  }

  void used() {
    std::lock_guard lock(mu_);
    due_ = Steady::now() + keptFor_;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
    } else {
      changed_.notify_one();
    }
  }

 private:
  [[noreturn]] void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (!due_) {
        changed_.wait(lock);
      } else if (Steady::now() < *due_) {
        changed_.wait_until(lock, *due_);
      } else {
        due_.reset();
        lock.unlock();
        giveBack();
        lock.lock();
      }
    }
  }

  static void giveBack() {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::chrono::milliseconds keptFor_ = kLargeBlocksKeptFor;
  std::optional<Steady::time_point> due_;
  std::thread thread_;
};

// Never destroyed: its thread may still wait when the process exits.
Returner& returner() {
  static auto* const instance = new Returner();
  return *instance;
}

}  // namespace

void reuseLargeBlocks(std::chrono::milliseconds keptFor) {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB, the most this allocator takes from its heap, come from the heap, and
  // up to 64 MiB of free heap stays with the process. An image of 64 MiB is still mapped and
  // given back on its own.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  returner().setKeptFor(keptFor);
}

void blockUsed(std::size_t bytes) {
  if (bytes >= kLargeBlockBytes) returner().used();
}

}  // namespace vrel
