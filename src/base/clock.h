// Injectable time: a monotonic clock for durations, the wall clock for texts and stored times,
// and timers that fire on the clock's own notion of time (so tests can step a manual clock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vrel {

using Duration = std::chrono::nanoseconds;
using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

using namespace std::chrono_literals;

class Clock {
 public:
  using TimerId = uint64_t;
  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;
  virtual WallTime wallNow() const = 0;
  // Runs `fn` once when the clock reaches `when`. `fn` runs on a timer thread (never under
  // the caller's locks) and must be short.
  virtual TimerId schedule(MonoTime when, std::function<void()> fn) const = 0;
  // Cancels a timer; true when it had not started. Waits for a running `fn` to end unless
  // called from inside it.
  virtual bool cancel(TimerId id) const = 0;
};

// The process's real clocks.
const Clock& systemClock();

// A clock that moves only when a test moves it; due timers run inside advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(MonoTime start = MonoTime{} + 1000h,
                       WallTime wallStart = WallTime{} + std::chrono::seconds(1'765'000'000));
  MonoTime now() const override;
  WallTime wallNow() const override;
  TimerId schedule(MonoTime when, std::function<void()> fn) const override;
  bool cancel(TimerId id) const override;
  void advance(Duration d);
  size_t pendingTimers() const;

 private:
  mutable std::mutex mu_;
  // A cancel from another thread waits for the callback that advance() is running.
  mutable std::condition_variable ran_;
  MonoTime now_;
  WallTime wall_;
  mutable TimerId next_ = 1;
  mutable std::multimap<MonoTime, std::pair<TimerId, std::function<void()>>> timers_;
  TimerId running_ = 0;
  std::thread::id advancing_;
};

// One scheduled callback, cancelled when the object goes.
class Timer {
 public:
  Timer() = default;
  Timer(const Clock& clock, MonoTime when, std::function<void()> fn)
      : clock_(&clock), id_(clock.schedule(when, std::move(fn))) {}
  Timer(Timer&& other) noexcept : clock_(other.clock_), id_(std::exchange(other.id_, 0)) {}
  Timer& operator=(Timer&& other) noexcept {
    if (this != &other) {
      stop();
      clock_ = other.clock_;
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Timer() { stop(); }
  bool stop() { return id_ != 0 && clock_->cancel(std::exchange(id_, 0)); }

 private:
  const Clock* clock_ = nullptr;
  Clock::TimerId id_ = 0;
};

// A point on the monotonic clock, or never. Construction from a duration saturates.
class Deadline {
 public:
  static Deadline never() { return Deadline(); }
  static Deadline at(MonoTime t) { return Deadline(t); }
  static Deadline after(const Clock& clock, Duration d);
  bool isNever() const { return !when_; }
  bool passed(const Clock& clock) const { return when_ && clock.now() >= *when_; }
  std::optional<MonoTime> time() const { return when_; }
  // The earlier of two deadlines.
  Deadline earliest(Deadline other) const;
  // Time left, at least zero; nullopt for never.
  std::optional<Duration> remaining(const Clock& clock) const;

 private:
  Deadline() = default;
  explicit Deadline(MonoTime t) : when_(t) {}
  std::optional<MonoTime> when_;
};

}  // namespace vrel
