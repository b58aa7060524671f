#include "uinode/node_input.h"

#include <atomic>

namespace vrel::uinode {

NodeInput::NodeInput(PipeWriter& pipe, size_t capacityBytes) : pipe_(pipe), capacity_(capacityBytes) {}

bool NodeInput::tryPut(std::string line, bool beyondBound) {
  std::lock_guard lock(mu_);
  if (finished_ || aborted_) return false;
  if (!beyondBound && bytes_ + line.size() > capacity_) return false;
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  changed_.notify_all();
  return true;
}

bool NodeInput::ended() {
  std::lock_guard lock(mu_);
  return finished_ || aborted_;
}

void NodeInput::run(const Watch& watch) {
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return aborted_ || finished_ || !lines_.empty(); });
      if (aborted_ || lines_.empty()) break;
      line = lines_.front();  // its bytes count until it is written
    }
    // A line the node does not take within the stall wait is told, and so is its end.
    // (Stopping the timer waits for its callback.)
    std::atomic<bool> stalled{false};
    Timer stall(*watch.clock, watch.clock->now() + watch.stallWait, [&stalled, &watch] {
      stalled = true;
      if (watch.stalled) watch.stalled();
    });
    auto written = pipe_.write(line);
    stall.stop();
    if (stalled && watch.resumed) watch.resumed();
    {
      std::lock_guard lock(mu_);
      if (aborted_) break;
      if (!written) {
        lines_.clear();
        bytes_ = 0;
        finished_ = true;
      } else {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
      }
    }
    if (!written) {
      if (watch.failed) watch.failed(written.error());
      break;
    }
  }
  pipe_.close();
}

void NodeInput::finish() {
  std::lock_guard lock(mu_);
  finished_ = true;
  changed_.notify_all();
}

void NodeInput::abort() {
  {
    std::lock_guard lock(mu_);
    aborted_ = true;
    lines_.clear();
    bytes_ = 0;
    changed_.notify_all();
  }
  pipe_.close();
}

}  // namespace vrel::uinode
