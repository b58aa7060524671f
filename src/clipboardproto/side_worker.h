// Jobs run in order on a thread of their own: a bulk stream runs there the stages of each file
// that keep pace beside the connection's (reading, digesting, writing).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"

namespace vrel::clipboardproto {

class SideWorker {
 public:
  using Ticket = std::uint64_t;  // a job's place in the order, from 1

  SideWorker();
  SideWorker(const SideWorker&) = delete;
  SideWorker& operator=(const SideWorker&) = delete;
  // Lets the queued jobs run, then ends the thread.
  ~SideWorker();

  // Queues `job`. Once a job has failed, the later ones are skipped.
  Ticket submit(std::function<Result<void>()> job);
  // Waits until every job up to `ticket` has run; the first failure so far, if any.
  Result<void> waitFor(Ticket ticket);
  // Waits for every job queued.
  Result<void> drain();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<Result<void>()>> queue_;
  Ticket submitted_ = 0;
  Ticket finished_ = 0;
  std::optional<Error> failure_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vrel::clipboardproto
