#include "base/block_reuse.h"

#include <cstdlib>  // names the C library: glibc defines __GLIBC__ in every header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vrel {

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::uintptr_t kHugePageBytes = 2 << 20;

// The ranges advised for huge pages since the memory last went back, merged where they meet.
// The advice stays with the mapping after the blocks are freed; it is lifted when the kept
// memory goes back.
class HugePageRanges {
 public:
  void advise(std::uintptr_t begin, std::uintptr_t end) {
    std::lock_guard lock(mu_);
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return;
    auto next = ranges_.upper_bound(begin);
    if (next != ranges_.begin() && std::prev(next)->second >= begin) {
      --next;
      begin = next->first;
    }
    while (next != ranges_.end() && next->first <= end) {
      end = std::max(end, next->second);
      next = ranges_.erase(next);
    }
    ranges_.emplace(begin, end);
  }

  // Freed blocks' memory then takes small pages again, as the rest of the heap does. Under the
  // lock, so that a block advised meanwhile keeps its advice.
  void lift() {
    std::lock_guard lock(mu_);
    for (const auto& [begin, end] : ranges_) {
      // A range whose blocks were unmapped meanwhile fails; nothing is left to lift there.
      (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
    }
    ranges_.clear();
  }

 private:
  std::mutex mu_;
  std::map<std::uintptr_t, std::uintptr_t> ranges_;
};

// Never destroyed, as the returner below.
HugePageRanges& hugePageRanges() {
  static auto* const instance = new HugePageRanges();
  return *instance;
}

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
    hugePageRanges().lift();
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
  // One heap for every thread. A thread's own heap gives its free end back only when a block
  // freed there reaches past the threshold above, and malloc_trim never shrinks it, so the
  // memory of a text freed on a second thread stayed for the process's life. The small blocks
  // every thread makes still come from its own cache without the heap's lock.
  (void)::mallopt(M_ARENA_MAX, 1);
#endif
  returner().setKeptFor(keptFor);
}

void blockUsed(std::size_t bytes) {
  if (bytes >= kLargeBlockBytes) returner().used();
}

void preferHugePages(void* data, std::size_t bytes) {
  // Only whole huge pages inside the block: the memory around it belongs to other blocks.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const std::uintptr_t end = (start + bytes) / kHugePageBytes * kHugePageBytes;
  if (begin >= end) return;
  hugePageRanges().advise(begin, end);
  // The advice is lifted with the next return of the kept memory, which this block's work starts.
  returner().used();
}

}  // namespace vrel
