// What a simulated thread sleeps on while it waits for messages or for its input to run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace vrel::win {

// A condition variable for one thread, waited on with the desktop's lock. A woken waiter of a
// standard condition variable takes that lock back marked as contended, so its next unlock makes
// a system call that wakes nobody: one more per pointer move on the thread that runs the hooks.
// This one sleeps on a word of its own and takes the lock back as any other locker does. As with
// a condition variable, a wait may end without a notification: callers look again.
class ThreadWake {
 public:
  void notify_one();
  // Lets go of `lock` until notified (or spuriously woken), then takes it back.
  void wait(std::unique_lock<std::mutex>& lock);
  // Waits until `done` holds or `timeout` has passed; `done` at the end.
  template <typename Predicate>
  bool wait_for(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return done();
      sleep(lock, left);
    }
    return true;
  }

 private:
  // A negative `timeout` waits without a limit.
  void sleep(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout);

  std::atomic<uint32_t> notified_{0};  // counts notifications; the word the waiter sleeps on
  std::atomic<uint32_t> sleepers_{0};
};

}  // namespace vrel::win
