// Waiting for the first of several sources: channels, a context, a time.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"

namespace vrel {

// Wakes one blocked thread. Sources hold a pointer while a thread waits on them.
class Waiter {
 public:
  void notify();
  // Blocks until notify() was called since the last wait, or until `until` passes on `clock`.
  void wait(const Clock& clock, Deadline until);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool notified_ = false;
};

// Something a thread can wait on: ready() must be cheap and thread-safe; a source notifies
// every subscribed waiter whenever it may have become ready.
class Selectable {
 public:
  virtual ~Selectable() = default;
  virtual bool ready() const = 0;
  virtual void subscribe(Waiter* w) const = 0;
  virtual void unsubscribe(Waiter* w) const = 0;
};

// The waiters subscribed to one source.
class WaiterSet {
 public:
  void add(Waiter* w);
  void remove(Waiter* w);
  void notifyAll();

 private:
  std::mutex mu_;
  std::vector<Waiter*> waiters_;
};

// Returns the index of the first ready source (the lowest index when several are ready), or
// sources.size() when `until` passes first.
size_t waitFirst(std::initializer_list<const Selectable*> sources, Deadline until = Deadline::never(),
                 const Clock& clock = systemClock());

}  // namespace vrel
