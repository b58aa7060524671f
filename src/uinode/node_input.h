// The node's standard input as the main thread sees it: whole command lines put in a queue of
// bounded size and written by a task of the node's run, so that a node that reads nothing
// never blocks the thread that sends to it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/pipe.h"
#include "base/result.h"

namespace vrel::uinode {

// Bytes of command lines that may wait for the node beside what its pipe holds: two lines of
// the node's limit.
inline constexpr size_t kNodeInputQueueBytes = 1'048'576;

class NodeInput {
 public:
  // What the writer tells of a write that waits: `stalled` after the stall wait, then
  // `resumed` once it went through; and `failed` with the error that ended the writing.
  struct Watch {
    const Clock* clock = &systemClock();
    Duration stallWait = 5s;
    std::function<void()> stalled, resumed;
    std::function<void(const Error&)> failed;
  };

  NodeInput(PipeWriter& pipe, size_t capacityBytes = kNodeInputQueueBytes);

  // Never blocks: false when the line does not fit beside those waiting, or the input is
  // finished. `beyondBound` takes the line whatever waits (the few bytes of the last words).
  bool tryPut(std::string line, bool beyondBound = false);
  // Finished or aborted: no line is taken any more.
  bool ended();
  // The writer task: writes the lines in order until the input is finished and they are all
  // written, or a write fails; then closes the pipe.
  void run(const Watch& watch);
  // No line after those waiting; the pipe closes once they are written.
  void finish();
  // Ends now: the pipe closes (a write that waits ends with it) and what waits is dropped.
  void abort();

 private:
  PipeWriter& pipe_;
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;  // of the lines waiting, the one being written included
  bool finished_ = false;
  bool aborted_ = false;
};

}  // namespace vrel::uinode
