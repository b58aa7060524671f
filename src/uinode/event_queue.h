// The one hand-over from the node's background tasks to the user interface's main thread:
// lines tagged with the node run they belong to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/channel.h"

namespace vrel::uinode {

inline constexpr size_t kEventQueueCapacity = 2048;

struct QueuedEngineEvent {
  uint64_t generation = 0;  // 0: no node run (update results, diagnostics), always delivered
  std::string line;         // one JSON object without line end
  bool fromNode = false;    // written by the node on its output, not made by the interface
};

class EngineEventQueue {
 public:
  explicit EngineEventQueue(size_t capacity = kEventQueueCapacity) : items_(capacity) {}
  // Never blocks: false when the queue is full, the line then counted as dropped.
  bool tryPut(uint64_t generation, std::string_view line, bool fromNode = false);
  // Hands every waiting line of generation 0 or `current` to `handle`; older runs' lines go.
  void drain(uint64_t current, const std::function<void(const QueuedEngineEvent& event)>& handle);
  // Lines dropped on a full queue since the last call.
  uint64_t takeDropped() { return dropped_.exchange(0); }

 private:
  Channel<QueuedEngineEvent> items_;
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace vrel::uinode
