#include "uinode/event_queue.h"

namespace vrel::uinode {

bool EngineEventQueue::tryPut(uint64_t generation, std::string_view line, bool fromNode) {
  if (items_.trySend(QueuedEngineEvent{generation, std::string(line), fromNode})) return true;
  dropped_.fetch_add(1);
  return false;
}

void EngineEventQueue::drain(uint64_t current, const std::function<void(const QueuedEngineEvent& event)>& handle) {
  while (auto event = items_.tryReceive()) {
    if (event->generation != 0 && event->generation != current) continue;
    handle(*event);
  }
}

}  // namespace vrel::uinode
