#include "base/clock.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vrel {
namespace {

// Real timers share one lazily started thread.
class SystemClock final : public Clock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }

  TimerId schedule(MonoTime when, std::function<void()> fn) const override {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    TimerId id = next_++;
    auto at = timers_.emplace(when, std::make_pair(id, std::move(fn)));
    byId_.emplace(id, at);
    // The thread sleeps until the first timer; a later one does not change that.
    if (at == timers_.begin()) cv_.notify_one();
    return id;
  }

  bool cancel(TimerId id) const override {
    std::unique_lock lock(mu_);
    if (auto found = byId_.find(id); found != byId_.end()) {
      timers_.erase(found->second);
      byId_.erase(found);
      return true;
    }
    if (running_ == id && std::this_thread::get_id() != thread_.get_id()) {
      cv_.wait(lock, [&] { return running_ != id; });
    }
    return false;
  }

 private:
  void run() const {
    std::unique_lock lock(mu_);
    for (;;) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = timers_.begin();
      if (MonoTime due = first->first; due > now()) {
        cv_.wait_until(lock, due);  // a copy: the timer may be cancelled while we wait
        continue;
      }
      auto [id, fn] = std::move(first->second);
      timers_.erase(first);
      byId_.erase(id);
      running_ = id;
      lock.unlock();
      fn();
      // A callback may use OpenSSL (a deadline that closes a TLS stream), which keeps state
      // for this thread. This thread ends only after OpenSSL's own cleanup at exit, too late
      // for that state to go with it: it goes after each callback instead.
      OPENSSL_thread_stop();
      lock.lock();
      running_ = 0;
      cv_.notify_all();
    }
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::thread thread_;
  using Timers = std::multimap<MonoTime, std::pair<TimerId, std::function<void()>>>;
  mutable Timers timers_;
  mutable std::unordered_map<TimerId, Timers::iterator> byId_;  // so that a cancel finds its timer at once
  mutable TimerId next_ = 1;
  mutable TimerId running_ = 0;
};

}  // namespace

const Clock& systemClock() {
  // Never destroyed: threads that outlive main (a process-wide desktop's) read it until the process ends.
  static const auto* clock = new SystemClock;
  return *clock;
}

ManualClock::ManualClock(MonoTime start, WallTime wallStart) : now_(start), wall_(wallStart) {}

MonoTime ManualClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mu_);
  return wall_;
}

Clock::TimerId ManualClock::schedule(MonoTime when, std::function<void()> fn) const {
  std::lock_guard lock(mu_);
  TimerId id = next_++;
  timers_.emplace(when, std::make_pair(id, std::move(fn)));
  return id;
}

bool ManualClock::cancel(TimerId id) const {
  std::unique_lock lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return true;
    }
  }
  // Taken by advance() already: what the callback uses must outlive it.
  if (running_ == id && std::this_thread::get_id() != advancing_) ran_.wait(lock, [&] { return running_ != id; });
  return false;
}

void ManualClock::advance(Duration d) {
  MonoTime target;
  {
    std::lock_guard lock(mu_);
    target = now_ + d;
  }
  // Fire due timers in time order, with the clock showing each timer's own time.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto first = timers_.begin();
      if (first == timers_.end() || first->first > target) break;
      if (first->first > now_) {
        wall_ += first->first - now_;
        now_ = first->first;
      }
      fn = std::move(first->second.second);
      running_ = first->second.first;
      advancing_ = std::this_thread::get_id();
      timers_.erase(first);
    }
    fn();
    fn = nullptr;
    std::lock_guard lock(mu_);
    running_ = 0;
    ran_.notify_all();
  }
  std::lock_guard lock(mu_);
  wall_ += target - now_;
  now_ = target;
}

size_t ManualClock::pendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

Deadline Deadline::after(const Clock& clock, Duration d) {
  MonoTime now = clock.now();
  if (d > MonoTime::max() - now) return never();
  return Deadline(now + d);
}

Deadline Deadline::earliest(Deadline other) const {
  if (!when_) return other;
  if (!other.when_) return *this;
  return *when_ <= *other.when_ ? *this : other;
}

std::optional<Duration> Deadline::remaining(const Clock& clock) const {
  if (!when_) return std::nullopt;
  Duration left = *when_ - clock.now();
  return left < Duration::zero() ? Duration::zero() : left;
}

}  // namespace vrel
