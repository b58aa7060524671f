// Tests only: a clock that moves by itself whenever something waits on it, and file operations
// that act as if another process held some files open.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/fd.h"
#include "updateclient/file_ops.h"

namespace vrel::updateclient::testing {

// A manual clock that a helper thread steps forward by `step` each time a timer waits on
// it, so retries over many seconds run in milliseconds.
class SteppingClock {
 public:
  explicit SteppingClock(Duration step) : step_(step), driver_([this] { drive(); }) {}
  ~SteppingClock() {
    stop_ = true;
    driver_.join();
  }
  const ManualClock& clock() const { return clock_; }
  Duration elapsed() const { return clock_.now() - start_; }

 private:
  void drive() {
    while (!stop_) {
      if (clock_.pendingTimers() > 0) {
        clock_.advance(step_);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }

  ManualClock clock_;
  const MonoTime start_ = clock_.now();
  const Duration step_;
  std::atomic<bool> stop_ = false;
  std::thread driver_;
};

// The system's operations, except that a held file can be neither removed nor renamed
// over, as when another process has it open on Windows.
class HoldingFileOps : public FileOps {
 public:
  enum class Hold { kRemoveAndReplace, kRenameOnly };

  void hold(const std::string& path, Hold how = Hold::kRemoveAndReplace) {
    std::lock_guard lock(mu_);
    (how == Hold::kRemoveAndReplace ? held_ : renameHeld_).insert(path);
  }
  // Held (neither removed nor renamed over) until `refusals` renames over it have been
  // refused: the other process lets go between two retries, whatever the threads' timing.
  void holdForRenames(const std::string& path, int refusals) {
    std::lock_guard lock(mu_);
    refusalsLeft_[path] = refusals;
  }
  void release(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.erase(path);
    renameHeld_.erase(path);
    refusalsLeft_.erase(path);
  }
  // Links fail as on a file system without them.
  void refuseLinks() { linksRefused_ = true; }
  int attempts() const { return attempts_; }

  Result<void> removeFile(const std::string& path) const override {
    if (isHeld(held_, path) || refusalsLeft(path) > 0) return Error::file("remove", path, systemError(EBUSY));
    return FileOps::removeFile(path);
  }
  Result<void> renameFile(const std::string& from, const std::string& to) const override {
    ++attempts_;
    if (isHeld(held_, to) || isHeld(renameHeld_, to) || takeRefusal(to)) {
      return Error::link("rename", from, to, systemError(EBUSY));
    }
    return FileOps::renameFile(from, to);
  }
  Result<void> linkFile(const std::string& from, const std::string& to) const override {
    if (linksRefused_) return Error::link("link", from, to, systemError(EPERM));
    return FileOps::linkFile(from, to);
  }

 private:
  bool isHeld(const std::set<std::string>& set, const std::string& path) const {
    std::lock_guard lock(mu_);
    return set.contains(path);
  }
  int refusalsLeft(const std::string& path) const {
    std::lock_guard lock(mu_);
    const auto it = refusalsLeft_.find(path);
    return it == refusalsLeft_.end() ? 0 : it->second;
  }
  bool takeRefusal(const std::string& path) const {
    std::lock_guard lock(mu_);
    const auto it = refusalsLeft_.find(path);
    if (it == refusalsLeft_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

  mutable std::mutex mu_;
  std::set<std::string> held_;
  std::set<std::string> renameHeld_;
  mutable std::map<std::string, int> refusalsLeft_;
  mutable std::atomic<int> attempts_ = 0;
  std::atomic<bool> linksRefused_ = false;
};

}  // namespace vrel::updateclient::testing
