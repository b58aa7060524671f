// Threads that move bulk bytes (a clipboard text of megabytes, its hash, its encoding) are
// judged by throughput; threads that carry the next pointer move are judged by latency. The
// system's fair scheduler lets a busy thread finish its time slice, about 3 ms, before a thread
// woken on the same processor runs, so a pointer move could wait behind every clipboard thread
// on that processor. While a ThroughputWork lives, the calling thread keeps its fair share of
// the processor but takes a long slice, and a thread with the usual slice that wakes on its
// processor runs at once.
#pragma once

#include <cstdint>

namespace vrel {

class ThroughputWork {
 public:
  ThroughputWork();
  // The thread goes back to the usual slice.
  ~ThroughputWork();
  ThroughputWork(const ThroughputWork&) = delete;
  ThroughputWork& operator=(const ThroughputWork&) = delete;

 private:
  bool applied_ = false;
};

}  // namespace vrel
