#include "net/receive_ahead.h"

#include <algorithm>
#include <cstring>

#include "base/throughput_work.h"
#include "net/socket_calls.h"

namespace vrel::net {

ReceiveAhead::ReceiveAhead(Socket& socket, size_t capacity)
    : socket_(socket), buffer_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {
  thread_ = std::thread([this] { loop(); });
}

ReceiveAhead::~ReceiveAhead() { stop(); }

void ReceiveAhead::stop() {
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  cancel_.cancel();  // wakes a wait for the socket
  changed_.notify_all();
  thread_.join();
}

std::span<char> ReceiveAhead::room() {
  const size_t at = received_ % capacity_;
  return {buffer_.get() + at, std::min(capacity_ - at, capacity_ - (received_ - taken_))};
}

void ReceiveAhead::loop() {
  const ThroughputWork bulk;
  std::unique_lock lock(mu_);
  const auto finish = [&](std::optional<Error> failure) {
    if (failure && !stopping_) failure_ = std::move(failure);
    receiving_ = false;
    changed_.notify_all();
  };
  for (;;) {
    if (received_ - taken_ == capacity_) {
      receiverWaits_ = true;
      changed_.wait(lock, [&] { return stopping_ || received_ - taken_ < capacity_; });
      receiverWaits_ = false;
    }
    if (stopping_) return finish(std::nullopt);
    const std::span<char> into = room();
    lock.unlock();
    // Only this thread writes the room, and the reader never reads it.
    long n = -1;
    int errnum = 0;
    if (auto use = socket_.use()) {
      n = sys::receiveBytes(use->fd(), into.data(), into.size());
      if (n < 0) errnum = sys::lastError();
    } else {
      lock.lock();
      return finish(use.error());
    }
    if (n < 0 && sys::retryLater(errnum)) {
      const Result<void> ready = socket_.wait(cancel_.context(), Want::read, socket_.readDeadline());
      lock.lock();
      if (!ready) return finish(ready.error());
      continue;
    }
    lock.lock();
    if (n < 0) return finish(Error::fromErrno("read", errnum));
    if (n == 0) {
      ended_ = true;
      return finish(std::nullopt);
    }
    received_ += static_cast<size_t>(n);
    if (readerWaits_) changed_.notify_all();
  }
}

size_t ReceiveAhead::take(std::span<char> out) {
  std::lock_guard lock(mu_);
  const size_t at = taken_ % capacity_;
  const size_t n = std::min({out.size(), received_ - taken_, capacity_ - at});
  std::memcpy(out.data(), buffer_.get() + at, n);
  taken_ += n;
  if (n > 0 && receiverWaits_) changed_.notify_all();
  return n;
}

Result<void> ReceiveAhead::waitForBytes(Deadline deadline) {
  std::unique_lock lock(mu_);
  const auto settled = [&] { return received_ != taken_ || !receiving_; };
  if (!settled()) {
    readerWaits_ = true;
    const std::optional<MonoTime> until = deadline.time();
    if (until) {
      changed_.wait_until(lock, *until, settled);
    } else {
      changed_.wait(lock, settled);
    }
    readerWaits_ = false;
    if (!settled()) return Error::of(kTimedOut);
  }
  if (received_ == taken_ && failure_) return *failure_;
  return ok();
}

bool ReceiveAhead::active() {
  std::lock_guard lock(mu_);
  return receiving_ || received_ != taken_;
}

bool ReceiveAhead::endedAndEmpty() {
  std::lock_guard lock(mu_);
  return ended_ && received_ == taken_;
}

}  // namespace vrel::net
