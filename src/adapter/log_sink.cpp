#include "adapter/log_sink.h"

#include <fmt/core.h>

namespace vrel::adapter {

LogSink::LogSink(AgentLogFunc log)
    : log_(std::move(log)), tasks_([](std::string_view name, std::string_view what) {
        // The log itself is what failed, so stderr is all that is left.
        fmt::print(stderr, "adapter task {} failed: {}\n", name, what);
      }) {}

void LogSink::write(std::string level, std::string message) {
  if (!log_) return;
  tasks_.launch("adapter_log", [this, level = std::move(level), message = std::move(message)] {
    log_(level, message);
  });
}

void LogSink::launch(std::string name, std::function<void()> fn) { tasks_.launch(std::move(name), std::move(fn)); }

}  // namespace vrel::adapter
