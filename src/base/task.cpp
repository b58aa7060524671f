#include "base/task.h"

#include <exception>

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

TaskLauncher::TaskLauncher(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {}

TaskLauncher::~TaskLauncher() { waitAll(); }

void TaskLauncher::launch(std::string name, std::function<void()> task) {
  std::lock_guard lock(mu_);
  reapFinishedLocked();
  auto& slot = tasks_.emplace_back();
  slot.thread = std::thread([this, &slot, name = std::move(name), task = std::move(task)] {
    runGuarded(name, task, onFailure_);
    std::lock_guard lock(mu_);
    slot.finished = true;
  });
}

void TaskLauncher::waitAll() {
  for (;;) {
    std::list<Running> batch;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      // Nodes keep their addresses when moved between lists, so running tasks can still mark them.
      batch.splice(batch.end(), tasks_);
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
