// Tests only: the lines of a child's output stream, collected on a thread of their own as they
// come, for a test to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/io.h"
#include "base/lines.h"

namespace vrel {

class LineCollector {
 public:
  // A null `source` has ended already. A wait lasts `patience` unless told otherwise.
  LineCollector(Reader* source, std::chrono::milliseconds patience) : patience_(patience) {
    if (source == nullptr) {
      ended_ = true;
      return;
    }
    thread_ = std::jthread([this, source] {
      LineReader lines(*source, 8 << 20);
      for (auto line = lines.next(); line; line = lines.next()) {
        const auto at = std::chrono::steady_clock::now();
        std::lock_guard lock(mu_);
        lines_.push_back(*line);
        times_.push_back(at);
        cv_.notify_all();
      }
      std::lock_guard lock(mu_);
      ended_ = true;
      cv_.notify_all();
    });
  }

  // The index of the first line from `from` on that `match` accepts; -1 when the stream ends
  // without one or the wait runs out.
  int waitFor(const std::function<bool(const std::string&)>& match, size_t from = 0,
              std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    std::unique_lock lock(mu_);
    int found = -1;
    cv_.wait_for(lock, limit.value_or(patience_), [&] {
      for (size_t i = from; i < lines_.size(); ++i) {
        if (match(lines_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return ended_;
    });
    return found;
  }
  // The same for the first line that holds `part`.
  int waitFor(std::string_view part, size_t from = 0, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    return waitFor([part](const std::string& line) { return line.find(part) != std::string::npos; }, from, limit);
  }

  // The lines so far.
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines from index `from` on, each with the time it was read: a benchmark times what a
  // child reports by when its line arrives.
  struct TimedLine {
    std::chrono::steady_clock::time_point at;
    std::string line;
  };
  std::vector<TimedLine> timedLines(size_t from) {
    std::lock_guard lock(mu_);
    std::vector<TimedLine> out;
    for (size_t i = from; i < lines_.size(); ++i) out.push_back({times_[i], lines_[i]});
    return out;
  }
  size_t count() {
    std::lock_guard lock(mu_);
    return lines_.size();
  }
  // Every line, once the stream ended (or the lines so far once the wait ran out).
  std::vector<std::string> linesAtEnd() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, patience_, [&] { return ended_; });
    return lines_;
  }

 private:
  const std::chrono::milliseconds patience_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;  // of lines_
  bool ended_ = false;
  std::jthread thread_;  // last: it goes first
};

}  // namespace vrel
