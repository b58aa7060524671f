#include "clipboardproto/side_worker.h"

namespace vrel::clipboardproto {

SideWorker::SideWorker() : thread_([this] { loop(); }) {}

SideWorker::~SideWorker() {
  (void)wait();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SideWorker::start(std::function<Result<void>()> job) {
  {
    std::lock_guard lock(mu_);
    job_ = std::move(job);
    busy_ = true;
  }
  cv_.notify_all();
}

Result<void> SideWorker::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !busy_; });
  Result<void> r = result_.value_or(ok());
  result_.reset();
  return r;
}

void SideWorker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || job_; });
    if (!job_) return;
    auto job = std::exchange(job_, nullptr);
    lock.unlock();
    Result<void> r = job();
    lock.lock();
    result_ = std::move(r);
    busy_ = false;
    cv_.notify_all();
  }
}

}  // namespace vrel::clipboardproto
