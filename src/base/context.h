// Cancellation and deadlines carried from parent to child (stop → engine → session).
// A Context only observes; the CancelSource that made it is the only side that cancels.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "base/waiter.h"

namespace vrel {

namespace detail {
struct ContextState;
}

class CancelSource;

// Keeps a cancel callback registered; unregisters it when it goes.
class CancelCallback {
 public:
  CancelCallback() = default;
  CancelCallback(CancelCallback&&) noexcept = default;
  CancelCallback& operator=(CancelCallback&& other) noexcept;
  ~CancelCallback();

 private:
  friend class Context;
  CancelCallback(std::weak_ptr<detail::ContextState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<detail::ContextState> state_;
  uint64_t id_ = 0;
};

class Context final : public Selectable {
 public:
  // A context that is never cancelled, on the system clock.
  static Context background();
  // A root context on another clock (tests use a ManualClock).
  static Context background(const Clock& clock);

  bool done() const;
  // kCancelled or kDeadlineExceeded once done; nullopt before.
  std::optional<Error> err() const;
  Deadline deadline() const;
  const Clock& clock() const;

  // Runs `fn` once when the context ends (at once if it already has), on the thread that
  // ends it. `fn` must not block or take a lock that the cancelling side may hold.
  [[nodiscard]] CancelCallback onDone(std::function<void()> fn) const;

  // Blocks for `d` or until the context ends; the context's error when it ended first.
  Result<void> sleep(Duration d) const;

  bool ready() const override { return done(); }
  void subscribe(Waiter* w) const override;
  void unsubscribe(Waiter* w) const override;

 private:
  friend class CancelSource;
  explicit Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// Owns a child context: cancelling it (or destroying the source) ends the child and its
// descendants; the parent's end ends the child too.
class CancelSource {
 public:
  explicit CancelSource(const Context& parent);
  CancelSource(const Context& parent, Deadline deadline);
  CancelSource(CancelSource&&) noexcept = default;
  CancelSource& operator=(CancelSource&&) noexcept;
  ~CancelSource();

  const Context& context() const { return context_; }
  void cancel();

 private:
  Context context_;
  CancelCallback parentLink_;
};

}  // namespace vrel
