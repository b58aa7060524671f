// The adapter's log lines and small hand-offs run on tasks of their own, so that nothing slow
// ever runs under the adapter's lock or on a hook thread.
#pragma once

#include <functional>
#include <string>

#include "base/task.h"

namespace vrel::adapter {

// Level and message. Levels: "debug", "info", "warning", "error", "typing_guard".
using AgentLogFunc = std::function<void(const std::string& level, const std::string& message)>;

class LogSink {
 public:
  // A missing log operation is allowed: nothing is logged then.
  explicit LogSink(AgentLogFunc log);
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;
  // Waits for the tasks already handed over.
  ~LogSink() = default;

  bool enabled() const { return static_cast<bool>(log_); }
  // Returns at once; the log operation runs on a new task.
  void write(std::string level, std::string message);
  // Runs `fn` on a new task (a thread message that must not be sent from a hook callback).
  void launch(std::string name, std::function<void()> fn);
  void waitAll() { tasks_.waitAll(); }

 private:
  AgentLogFunc log_;
  TaskLauncher tasks_;
};

}  // namespace vrel::adapter
