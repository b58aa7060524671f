#include "win/thread_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace vrel::win {

void ThreadWake::notify_one() {
  notified_.fetch_add(1);
  // Nobody asleep, nothing to wake: no system call.
  if (sleepers_.load() != 0) ::syscall(SYS_futex, &notified_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void ThreadWake::wait(std::unique_lock<std::mutex>& lock) { sleep(lock, std::chrono::nanoseconds(-1)); }

void ThreadWake::sleep(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout) {
  // Read under the lock: whatever the waiter looked at before, a notification made after it
  // changes the word, and the kernel does not sleep on a changed word.
  const uint32_t seen = notified_.load();
  sleepers_.fetch_add(1);
  lock.unlock();
  timespec limit{};
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
  }
  // Returns at a notification, a time-out, a signal or a word changed already: all end the wait.
  ::syscall(SYS_futex, &notified_, FUTEX_WAIT_PRIVATE, seen, timeout.count() >= 0 ? &limit : nullptr, nullptr, 0);
  sleepers_.fetch_sub(1);
  lock.lock();
}

}  // namespace vrel::win
