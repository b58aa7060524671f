// One job at a time on a thread of its own, so that the disk's side of a block (reading and
// digesting it, or digesting and writing it) runs while the connection moves another block.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"

namespace vrel::clipboardproto {

class SideWorker {
 public:
  SideWorker();
  SideWorker(const SideWorker&) = delete;
  SideWorker& operator=(const SideWorker&) = delete;
  // Waits for the running job, then ends the thread.
  ~SideWorker();

  // Runs `job` on the worker's thread; the previous job must have been waited for.
  void start(std::function<Result<void>()> job);
  // Waits for the last job started and returns its result; no error when none runs.
  Result<void> wait();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::function<Result<void>()> job_;
  std::optional<Result<void>> result_;  // the finished job's, until waited for
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vrel::clipboardproto
