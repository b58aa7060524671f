#include "base/waiter.h"

#include <algorithm>

namespace vrel {

void Waiter::notify() {
  std::lock_guard lock(mu_);
  notified_ = true;
  cv_.notify_all();
}

void Waiter::wait(const Clock& clock, Deadline until) {
  const std::optional<MonoTime> when = until.time();
  if (when && clock.now() >= *when) return;
  if (when && &clock == &systemClock()) {
    // The system clock is the steady clock the condition waits on: no timer thread is woken.
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, *when, [&] { return notified_; });
    notified_ = false;
    return;
  }
  // Another clock moves by itself (a test's), so only its own timer can end the wait.
  Timer timer;
  if (when) timer = Timer(clock, *when, [this] { notify(); });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return notified_; });
  notified_ = false;
}

void WaiterSet::add(Waiter* w) {
  std::lock_guard lock(mu_);
  waiters_.push_back(w);
}

void WaiterSet::remove(Waiter* w) {
  std::lock_guard lock(mu_);
  std::erase(waiters_, w);
}

void WaiterSet::notifyAll() {
  std::lock_guard lock(mu_);
  for (Waiter* w : waiters_) w->notify();
}

size_t waitFirst(std::initializer_list<const Selectable*> sources, Deadline until, const Clock& clock) {
  auto firstReady = [&]() -> std::optional<size_t> {
    size_t i = 0;
    for (const Selectable* s : sources) {
      if (s->ready()) return i;
      ++i;
    }
    return std::nullopt;
  };
  if (auto i = firstReady()) return *i;
  Waiter waiter;
  for (const Selectable* s : sources) s->subscribe(&waiter);
  size_t result = sources.size();
  for (;;) {
    if (auto i = firstReady()) {
      result = *i;
      break;
    }
    if (until.passed(clock)) break;
    waiter.wait(clock, until);
  }
  for (const Selectable* s : sources) s->unsubscribe(&waiter);
  return result;
}

}  // namespace vrel
