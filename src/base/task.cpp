#include "base/task.h"

#include <exception>
#include <utility>

namespace vrel {

bool runGuarded(std::string_view name, const std::function<void()>& task,
                const TaskLauncher::FailureHandler& onFailure) {
  try {
    task();
    return true;
  } catch (const std::exception& e) {
    onFailure(name, e.what());
  } catch (...) {
    onFailure(name, "unknown exception");
  }
  return false;
}

TaskLauncher::TaskLauncher(FailureHandler onFailure, Threads threads)
    : onFailure_(std::move(onFailure)), threads_(threads) {}

TaskLauncher::~TaskLauncher() {
  waitAll();
  std::unique_lock lock(mu_);
  closing_ = true;
  handed_.notify_all();
  Running* ready = std::exchange(ready_, nullptr);
  lock.unlock();
  if (ready != nullptr) ready->thread.join();
}

void TaskLauncher::launch(std::string name, std::function<void()> task) {
  std::lock_guard lock(mu_);
  reapFinishedLocked();
  if (ready_ != nullptr) {
    Running& slot = *std::exchange(ready_, nullptr);
    slot.name = std::move(name);
    slot.task = std::move(task);
    slot.handed = true;
    handed_.notify_all();
  } else {
    Running& slot = tasks_.emplace_back();
    slot.name = std::move(name);
    slot.task = std::move(task);
    slot.handed = true;
    startLocked(slot);
  }
  if (threads_ == Threads::kOneReady && !closing_) {
    ready_ = &tasks_.emplace_back();
    startLocked(*ready_);
  }
}

void TaskLauncher::startLocked(Running& slot) {
  slot.thread = std::thread([this, &slot] {
    {
      std::unique_lock lock(mu_);
      handed_.wait(lock, [&] { return slot.handed || closing_; });
      if (!slot.handed) {
        slot.finished = true;
        return;
      }
    }
    runGuarded(slot.name, slot.task, onFailure_);
    // What the task holds goes with it, before it counts as finished.
    slot.task = nullptr;
    std::lock_guard lock(mu_);
    slot.finished = true;
  });
}

void TaskLauncher::waitAll() {
  for (;;) {
    std::list<Running> batch;
    {
      std::lock_guard lock(mu_);
      // Nodes keep their addresses when moved between lists, so running tasks can still mark
      // them; the thread started ahead stays, as it runs no task yet.
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        auto next = std::next(it);
        if (&*it != ready_) batch.splice(batch.end(), tasks_, it);
        it = next;
      }
      if (batch.empty()) return;
    }
    for (Running& r : batch) r.thread.join();
  }
}

void TaskLauncher::reapFinishedLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->finished && it->thread.joinable()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vrel
