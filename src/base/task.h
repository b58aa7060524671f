// The one way background tasks start: a task that throws is caught and reported, never
// allowed to end the process.
#pragma once

#include <condition_variable>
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
  // Each task runs on a thread of its own that ends with it. With kOneReady one such thread is
  // started ahead and waits for the next task, which then starts without waiting for the
  // system to schedule a new thread: on a busy machine that wait takes milliseconds.
  enum class Threads { kOnDemand, kOneReady };
  explicit TaskLauncher(FailureHandler onFailure, Threads threads = Threads::kOnDemand);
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
    std::string name;
    std::function<void()> task;
    bool handed = false;  // the task is set; a thread started ahead waits for it
    bool finished = false;
  };
  void startLocked(Running& slot);
  void reapFinishedLocked();

  FailureHandler onFailure_;
  const Threads threads_;
  std::mutex mu_;
  std::condition_variable handed_;
  std::list<Running> tasks_;
  Running* ready_ = nullptr;  // the thread started ahead, waiting for a task
  bool closing_ = false;
};

// Runs `task` on this thread under the same guard; true when it ended normally.
bool runGuarded(std::string_view name, const std::function<void()>& task,
                const TaskLauncher::FailureHandler& onFailure);

}  // namespace vrel
