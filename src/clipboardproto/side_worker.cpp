#include "clipboardproto/side_worker.h"

namespace vrel::clipboardproto {

SideWorker::SideWorker() : thread_([this] { loop(); }) {}

SideWorker::~SideWorker() {
  (void)drain();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

SideWorker::Ticket SideWorker::submit(std::function<Result<void>()> job) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(job));
    ticket = ++submitted_;
  }
  cv_.notify_all();
  return ticket;
}

Result<void> SideWorker::waitFor(Ticket ticket) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return finished_ >= ticket; });
  if (failure_) return *failure_;
  return ok();
}

Result<void> SideWorker::drain() {
  Ticket last = 0;
  {
    std::lock_guard lock(mu_);
    last = submitted_;
  }
  return waitFor(last);
}

void SideWorker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    const bool skip = failure_.has_value();
    lock.unlock();
    Result<void> r = skip ? ok() : job();
    lock.lock();
    if (!r && !failure_) failure_ = r.error();
    ++finished_;
    cv_.notify_all();
  }
}

}  // namespace vrel::clipboardproto
