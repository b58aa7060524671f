// Jobs run in order on a thread of their own, so that the disk's side of a transfer (digesting
// blocks, writing them to a file) keeps up beside the connection's side without waiting for
// each block in turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "clipboardproto/bulk_options.h"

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

// The blocks in flight on one side of a stream: enough for the workers to run on while the
// connection moves the next blocks.
inline constexpr size_t kBlocksInFlight = 4;

// One block's buffer and the last jobs that used it; it is filled again only once they have run.
struct BlockSlot {
  std::vector<char> data = std::vector<char>(chunkSize);
  SideWorker::Ticket read = 0;
  SideWorker::Ticket digested = 0;
  SideWorker::Ticket written = 0;
};

}  // namespace vrel::clipboardproto
