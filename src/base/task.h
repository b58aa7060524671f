// The one way background tasks start: a task that throws is caught and reported, never
// allowed to end the process.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vrel {

class TaskLauncher {
 public:
  // `onFailure` receives the task's name and what it threw.
  using FailureHandler = std::function<void(std::string_view name, std::string_view what)>;
  explicit TaskLauncher(FailureHandler onFailure);
  TaskLauncher(const TaskLauncher&) = delete;
  TaskLauncher& operator=(const TaskLauncher&) = delete;
  // Waits for every task.
  ~TaskLauncher();

  void launch(std::string name, std::function<void()> task);
  // Waits for every task started so far.
  void waitAll();

 private:
  struct Running {
    std::thread thread;
    bool finished = false;
  };
  void reapFinishedLocked();

  FailureHandler onFailure_;
  std::mutex mu_;
  std::list<Running> tasks_;
};

// Runs `task` on this thread under the same guard; true when it ended normally.
bool runGuarded(std::string_view name, const std::function<void()>& task,
                const TaskLauncher::FailureHandler& onFailure);

}  // namespace vrel
