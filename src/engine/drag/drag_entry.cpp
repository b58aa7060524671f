// The entry of a dragged file on the target: the pointer comes in with the drag's id, the user
// interface opens its drop surface under it, the adapter presses the left button there and
// the user interface starts the native drag; the peer's release of that button is the drop.
#include "engine/engine.h"

namespace vrel::engine {

namespace {

// One reply of the user interface, or none when `limit` ends first.
std::optional<DragUIReply> awaitReply(NativeDrag& drag, const Context& limit) {
  if (waitFirst({&drag.ui, &limit}, Deadline::never(), limit.clock()) != 0) return std::nullopt;
  return drag.ui.tryReceive();
}

}  // namespace

Result<void> Engine::enterFileDrag(std::string_view peerID, double y, std::string_view id) {
  std::shared_ptr<NativeDrag> drag;
  std::vector<std::string> paths;
  {
    std::lock_guard lock(drags_.mu);
    const auto& in = drags_.incoming;
    if (!in || in->id != id || in->peer != peerID || in->phase != kDragReady || in->context().done()) {
      return Error(std::string(kErrDragNotPrepared));
    }
    in->phase = std::string(kDragEntering);
    paths = in->paths;
    drag = in;
  }
  auto* target = dynamic_cast<adapter::FileDragTarget*>(mouse_.get());
  if (target == nullptr) {
    finishNativeDrags(nullptr, drag, true);
    return Error(std::string(kErrDragNoNativeTarget));
  }
  if (auto entered = mouse_->Enter(y); !entered) {
    finishNativeDrags(nullptr, drag, true);
    return entered;
  }
  const Duration wait = config_.testDragEntryLimit > Duration::zero() ? config_.testDragEntryLimit : kDragEntryLimit;
  CancelSource limit(drag->context(), Deadline::after(drag->context().clock(), wait));
  auto entry = runDragEntry(drag, *target, limit.context(), paths);
  if (!entry) {
    (void)mouse_->ReleaseAll();
    finishNativeDrags(nullptr, drag, true);
  }
  limit.cancel();
  return entry;
}

Result<void> Engine::runDragEntry(const std::shared_ptr<NativeDrag>& drag, adapter::FileDragTarget& target,
                                  const Context& limit, const std::vector<std::string>& paths) {
  const auto [x, y] = target.FileDragPosition();
  std::vector<json::Value> listed;
  listed.reserve(paths.size());
  for (const std::string& path : paths) listed.push_back(ev::text(path));
  const Event prepare{{"event", ev::text("drag_target_prepare")},
                      {"drag_id", ev::text(drag->id)},
                      {"paths", json::Value::array(std::move(listed))},
                      {"x", json::Value::number(json::formatNumber(x))},
                      {"y", json::Value::number(json::formatNumber(y))}};
  // The user interface reads no longer line; a drag it cannot hear of cannot be dropped.
  const auto line = json::encode(prepare);
  if (!line || line->size() + 1 > kMaxEventLineBytes) return Error(std::string(kErrDragListTooLong));
  emit(prepare);

  const std::optional<DragUIReply> ready = awaitReply(*drag, limit);
  if (!ready) return Error(std::string(kErrDragPrepareSlow));
  if (ready->stage != "drag_target_ready" || ready->window == 0) return Error(std::string(kErrDragSurfaceNotReady));
  TRY(target.StartFileDragTarget(ready->window));
  const std::optional<DragUIReply> started = awaitReply(*drag, limit);
  if (!started) return Error(std::string(kErrDragStartSlow));
  if (started->stage != "drag_target_started") return Error(std::string(kErrDragNotStarted));
  std::lock_guard lock(drags_.mu);
  if (drags_.incoming == drag) drag->phase = std::string(kDragDragging);
  return ok();
}

}  // namespace vrel::engine
