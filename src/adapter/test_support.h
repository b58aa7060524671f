// Helpers shared by the adapter's tests: a log that records, waits for asynchronous effects,
// and the access that plays an internal failure of a hook callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapter/windows_mouse.h"

namespace vrel::adapter {

struct RecordingLog {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> lines;
  AgentLogFunc func() {
    return [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(mu);
      lines.emplace_back(level, message);
    };
  }
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mu);
    return std::exchange(lines, {});
  }
  size_t count(const std::string& message) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (auto& l : lines) n += l.second == message;
    return n;
  }
};

// True once `condition` holds, polling for up to `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct HookFailureTestAccess {
  // What a hook callback does when its handling fails inside.
  static void callbackFailed(WindowsMouse& mouse, std::string_view cause) {
    mouse.disableSourceAfterCallbackFailure(cause);
  }
};

}  // namespace vrel::adapter
