// How a native drag ends: cancelled from either side or by its session, at its time limit, or
// after the drop. Every drag's watcher tells the user interface "drag_cancelled" at its end,
// after a successful drop too.
#include "engine/engine.h"

namespace vrel::engine {

void Engine::cancelNativeDrag(std::string_view id, bool notify) {
  std::shared_ptr<NativeDrag> outgoing, incoming;
  {
    std::lock_guard lock(drags_.mu);
    if (drags_.outgoing && (id.empty() || drags_.outgoing->id == id)) outgoing = drags_.outgoing;
    if (drags_.incoming && (id.empty() || drags_.incoming->id == id)) incoming = drags_.incoming;
  }
  finishNativeDrags(outgoing, incoming, notify);
}

void Engine::finishNativeDrags(const std::shared_ptr<NativeDrag>& outgoing, const std::shared_ptr<NativeDrag>& incoming,
                               bool notify) {
  if (incoming) abortNativeTarget(incoming);
  {
    std::lock_guard lock(drags_.mu);
    if (outgoing && drags_.outgoing == outgoing) drags_.outgoing.reset();
    if (incoming && drags_.incoming == incoming) drags_.incoming.reset();
  }
  for (const auto* drag : {&outgoing, &incoming}) {
    if (!*drag) continue;
    (*drag)->life->cancel();
    if (notify) noticeDragPeer("drag_cancel", **drag, "files_drag_cancel");
  }
}

void Engine::abortNativeTarget(const std::shared_ptr<NativeDrag>& drag) {
  std::call_once(drag->abortOnce, [&] {
    {
      std::lock_guard lock(drags_.mu);
      if (drags_.incoming != drag || (drag->phase != kDragEntering && drag->phase != kDragDragging)) return;
      drag->phase = std::string(kDragAborting);
    }
    emit(Event{{"event", ev::text("drag_target_abort")}, {"drag_id", ev::text(drag->id)}});
    // The user interface ends its native drag, or says at once that it holds none.
    const Clock& clock = engineContext().clock();
    (void)waitFirst({&drag->ended}, Deadline::after(clock, kDragAbortWait), clock);
  });
}

void Engine::watchNativeDrag(const std::shared_ptr<NativeDrag>& drag, bool incoming) {
  (void)waitFirst({&drag->context()});
  if (incoming) abortNativeTarget(drag);
  {
    std::lock_guard lock(drags_.mu);
    auto& slot = incoming ? drags_.incoming : drags_.outgoing;
    if (slot == drag) slot.reset();
  }
  emit(Event{{"event", ev::text("drag_cancelled")}, {"drag_id", ev::text(drag->id)}});
}

void Engine::noticeDragPeer(std::string_view type, const NativeDrag& drag, std::string task) {
  command::Request notice{.Data = encodeDragPacket({drag.id, drag.revision}), .Type = std::string(type)};
  safeGo(std::move(task), [this, peer = drag.peer, notice = std::move(notice)] { sendRemote(peer, notice); });
}

void Engine::cancelIncomingDragFrom(std::string_view peerID) {
  std::shared_ptr<NativeDrag> incoming;
  {
    std::lock_guard lock(drags_.mu);
    if (drags_.incoming && drags_.incoming->peer == peerID) incoming = drags_.incoming;
  }
  if (incoming) finishNativeDrags(nullptr, incoming, true);
}

}  // namespace vrel::engine
