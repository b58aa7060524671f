// A bounded, closable queue between threads; waitable through waitFirst().
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/context.h"
#include "base/result.h"
#include "base/waiter.h"

namespace vrel {

template <typename T>
class Channel final : public Selectable {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  // Adds without blocking; false when full or closed.
  bool trySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    changedLocked();
    return true;
  }

  // Adds without blocking, making room by dropping the oldest item; false when closed (or made
  // without room). The value is moved in whatever happens to the others.
  bool sendDroppingOldest(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || capacity_ == 0) return false;
    if (items_.size() >= capacity_) items_.pop_front();
    items_.push_back(std::move(value));
    changedLocked();
    return true;
  }

  // Waits for room; kClosed when the channel closes first, the context's error when it ends.
  Result<void> send(const Context& ctx, T value) {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (closed_) return Error::of(kClosed, "send on closed channel");
        if (items_.size() < capacity_) {
          items_.push_back(std::move(value));
          changedLocked();
          return ok();
        }
      }
      SpaceReady space(*this);
      if (waitFirst({&ctx, &space}, Deadline::never(), ctx.clock()) == 0) return *ctx.err();
    }
  }

  std::optional<T> tryReceive() {
    std::optional<T> value;
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    value.emplace(std::move(items_.front()));
    items_.pop_front();
    changedLocked();
    return value;
  }

  // Waits for a value; kClosed once closed and drained, the context's error when it ends.
  Result<T> receive(const Context& ctx) {
    for (;;) {
      if (auto v = tryReceive()) return std::move(*v);
      if (closed()) return Error::of(kClosed, "receive on closed channel");
      if (waitFirst({&ctx, this}, Deadline::never(), ctx.clock()) == 0) {
        if (auto v = tryReceive()) return std::move(*v);
        return *ctx.err();
      }
    }
  }

  // Later sends fail; queued values can still be received.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changedLocked();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  size_t capacity() const { return capacity_; }

  // Ready when a receive would not block: a value is queued or the channel is closed.
  bool ready() const override {
    std::lock_guard lock(mu_);
    return !items_.empty() || closed_;
  }
  void subscribe(Waiter* w) const override { waiters_.add(w); }
  void unsubscribe(Waiter* w) const override { waiters_.remove(w); }

 private:
  // The sending side's readiness: room or closed.
  class SpaceReady final : public Selectable {
   public:
    explicit SpaceReady(const Channel& ch) : ch_(ch) {}
    bool ready() const override {
      std::lock_guard lock(ch_.mu_);
      return ch_.closed_ || ch_.items_.size() < ch_.capacity_;
    }
    void subscribe(Waiter* w) const override { ch_.waiters_.add(w); }
    void unsubscribe(Waiter* w) const override { ch_.waiters_.remove(w); }

   private:
    const Channel& ch_;
  };

  // Called with mu_ held: once another thread can see the change it may destroy the channel
  // (a reply channel on the receiver's stack), so nothing of it is touched after the unlock.
  void changedLocked() { waiters_.notifyAll(); }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  mutable WaiterSet waiters_;
};

}  // namespace vrel
