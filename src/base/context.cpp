#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vrel {
namespace detail {

struct ContextState {
  const Clock* clock;
  Deadline deadline;
  std::mutex mu;
  const ErrorKind* reason = nullptr;
  uint64_t nextId = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  // The callback that end() is running, so that unregistering it can wait for its return.
  uint64_t runningId = 0;
  std::thread::id runningThread;
  std::condition_variable callbackDone;
  WaiterSet waiters;
  Timer deadlineTimer;

  ContextState(const Clock& c, Deadline d) : clock(&c), deadline(d) {}

  const ErrorKind* currentReason() {
    {
      std::lock_guard lock(mu);
      if (reason != nullptr || !deadline.passed(*clock)) return reason;
    }
    // The deadline timer may lag behind the clock; the observer ends it then.
    end(kDeadlineExceeded);
    std::lock_guard lock(mu);
    return reason;
  }

  void end(const ErrorKind& why) {
    std::unique_lock lock(mu);
    if (reason != nullptr) return;
    reason = &why;
    while (!callbacks.empty()) {
      auto first = callbacks.begin();
      std::function<void()> fn = std::move(first->second);
      runningId = first->first;
      runningThread = std::this_thread::get_id();
      callbacks.erase(first);
      lock.unlock();
      fn();
      lock.lock();
      runningId = 0;
      callbackDone.notify_all();
    }
    lock.unlock();
    waiters.notifyAll();
  }

  void unregister(uint64_t id) {
    std::unique_lock lock(mu);
    if (callbacks.erase(id) != 0) return;
    if (runningThread != std::this_thread::get_id()) {
      callbackDone.wait(lock, [&] { return runningId != id; });
    }
  }
};

}  // namespace detail

using detail::ContextState;

CancelCallback& CancelCallback::operator=(CancelCallback&& other) noexcept {
  if (this != &other) {
    this->~CancelCallback();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelCallback::~CancelCallback() {
  // Waits for the callback if another thread is running it, so its captures stay valid.
  if (auto state = state_.lock()) state->unregister(id_);
  state_.reset();
}

Context Context::background() { return background(systemClock()); }

Context Context::background(const Clock& clock) {
  return Context(std::make_shared<ContextState>(clock, Deadline::never()));
}

bool Context::done() const { return state_->currentReason() != nullptr; }

std::optional<Error> Context::err() const {
  const ErrorKind* reason = state_->currentReason();
  if (reason == nullptr) return std::nullopt;
  return Error::of(*reason);
}

Deadline Context::deadline() const { return state_->deadline; }

const Clock& Context::clock() const { return *state_->clock; }

CancelCallback Context::onDone(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->reason == nullptr) {
      uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return CancelCallback(state_, id);
    }
  }
  fn();
  return {};
}

Result<void> Context::sleep(Duration d) const {
  if (waitFirst({this}, Deadline::after(clock(), d), clock()) == 0) return *err();
  return ok();
}

void Context::subscribe(Waiter* w) const { state_->waiters.add(w); }

void Context::unsubscribe(Waiter* w) const { state_->waiters.remove(w); }

CancelSource::CancelSource(const Context& parent) : CancelSource(parent, Deadline::never()) {}

CancelSource::CancelSource(const Context& parent, Deadline deadline)
    : context_(std::make_shared<ContextState>(parent.clock(), parent.deadline().earliest(deadline))) {
  std::weak_ptr<ContextState> child = context_.state_;
  std::weak_ptr<ContextState> parentState = parent.state_;
  parentLink_ = parent.onDone([child, parentState] {
    auto c = child.lock();
    auto p = parentState.lock();
    if (c && p) c->end(p->reason != nullptr ? *p->reason : kCancelled);
  });
  if (auto when = context_.state_->deadline.time()) {
    context_.state_->deadlineTimer = Timer(parent.clock(), *when, [child] {
      if (auto c = child.lock()) c->end(kDeadlineExceeded);
    });
  }
}

CancelSource& CancelSource::operator=(CancelSource&& other) noexcept {
  if (this != &other) {
    cancel();
    context_ = std::move(other.context_);
    parentLink_ = std::move(other.parentLink_);
  }
  return *this;
}

CancelSource::~CancelSource() {
  if (context_.state_) cancel();
}

void CancelSource::cancel() {
  // Once the end is visible another thread may drop the last owner of the state while end()
  // still runs callbacks and wakes waiters; this reference keeps it until end() returns.
  std::shared_ptr<ContextState> state = context_.state_;
  state->end(kCancelled);
}

}  // namespace vrel
