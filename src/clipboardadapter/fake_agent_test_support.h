// Tests only: the scripted fake agent behind a program path, and a recorder of the client's
// log lines.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "clipboardadapter/worker.h"

namespace vrel::clipboardadapter {

// A program path that runs the fake agent with `directives` (see fake_agent_main.cpp): a copy
// of it beside its script, started directly as the client starts the real agent.
class FakeAgentScript {
 public:
  explicit FakeAgentScript(const std::vector<std::string>& directives) {
    std::ofstream(utf8Path(folder_.path() + "/script"), std::ios::binary) << join(directives);
    const std::filesystem::path agent = utf8Path(VREL_FAKE_CLIPBOARD_AGENT);
    path_ = folder_.path() + "/agent" + pathText(agent.extension());
    std::filesystem::copy_file(agent, utf8Path(path_));
  }
  const std::string& path() const { return path_; }

 private:
  static std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  TempFolder folder_;
  std::string path_;
};

class LogRecorder {
 public:
  AgentLogFunc func() {
    return [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(level, message);
      cv_.notify_all();
    };
  }
  // True once a line of that level whose message contains `part` has been logged.
  bool waitFor(std::string_view level, std::string_view part, Duration limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return findLocked(level, part) != nullptr; });
  }
  std::string message(std::string_view level, std::string_view part) {
    std::lock_guard lock(mu_);
    const auto* line = findLocked(level, part);
    return line ? line->second : std::string();
  }
  std::vector<std::pair<std::string, std::string>> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  const std::pair<std::string, std::string>* findLocked(std::string_view level, std::string_view part) const {
    for (const auto& line : lines_) {
      if (line.first == level && line.second.find(part) != std::string::npos) return &line;
    }
    return nullptr;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace vrel::clipboardadapter
