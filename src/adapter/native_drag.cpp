// The file-drag hand-over. The engine's request only records, posts and waits: everything
// that reads or changes the capture runs on the hook thread under `mu_`, as a crossing does,
// so that the two cannot interleave.
#include "adapter/native_drag.h"

#include "adapter/injection.h"
#include "adapter/tags.h"
#include "adapter/windows_mouse.h"

namespace vrel::adapter {

namespace {

bool atEdge(const adapter::Screen& s, std::string_view edge, winPoint p) {
  if (edge == "top") return p.Y <= s.Top + kFileDragEdgeBand;
  if (edge == "left") return p.X <= s.Left + kFileDragEdgeBand;
  if (edge == "right") return p.X >= s.Left + s.Width - kFileDragEdgeBand;
  return p.Y >= s.Top + s.Height - kFileDragEdgeBand;
}

}  // namespace

Result<void> WindowsMouse::BeginFileDrag(std::string_view id, std::string_view edge, double minimum,
                                         double maximum) {
  auto request = std::make_shared<FileDragStart>();
  request->id = std::string(id);
  request->edge = std::string(edge);
  request->minimum = minimum;
  request->maximum = maximum;
  request->expires = clock_.now() + kFileDragStartLife;
  win::DWORD thread = 0;
  {
    std::lock_guard lock(mu_);
    if (dragStart_ || !sourceRunning_ || hookThread_ == 0) return Error(std::string(kErrFileDragBusy));
    dragStart_ = request;
    thread = hookThread_;
  }
  const auto withdraw = [&] {
    std::lock_guard lock(mu_);
    if (dragStart_ == request) dragStart_.reset();
  };
  if (!platform_.messages.postThreadMessage(thread, wmFileDragStart, 0, 0)) {
    withdraw();
    return Error(std::string(kErrFileDragStopped));
  }
  if (waitFirst({&request->reply}, Deadline::after(clock_, kFileDragStartWait), clock_) != 0) {
    withdraw();
    return Error(std::string(kErrFileDragExpired));
  }
  return *request->reply.tryReceive();
}

void WindowsMouse::runFileDragStart() {
  std::shared_ptr<FileDragStart> request;
  {
    std::lock_guard lock(mu_);
    request = std::exchange(dragStart_, nullptr);
  }
  if (!request) return;
  if (clock_.now() > request->expires) {
    (void)request->reply.trySend(Error(std::string(kErrFileDragExpired)));
    return;
  }
  (void)request->reply.trySend(
      beginFileDragOnHookThread(request->id, request->edge, request->minimum, request->maximum));
}

Result<void> WindowsMouse::beginFileDragOnHookThread(std::string_view id, std::string_view edge, double minimum,
                                                     double maximum) {
  std::lock_guard lock(mu_);
  const winPoint cursor = TRY(windowsCursor(platform_.input));
  if (!ValidEdge(edge) || (!sourceAllEdges_ && edge != sourceEdge_)) return Error(std::string(kErrFileDragEdge));
  const adapter::Screen screen = Screen();
  const double y = normalizeEntry(screen, edge, cursor);
  const MonoTime now = clock_.now();
  const bool leftAlone = sourcePressed_.size() == 1 && sourcePressed_.contains("left");
  const bool held = sourceRunning_ && !remoteActive_ && id.size() == kFileDragIDSize && leftAlone &&
                    (platform_.input.getAsyncKeyState(win::VK_LBUTTON) & 0x8000) != 0 &&
                    atEdge(screen, edge, cursor) && minimum <= y && y <= maximum &&
                    !windowsPhysicalKeyHeldExcept(0) && !sourceTypingGuard_.Blocked(now, !sourceKeys_.empty());
  if (!held) return Error(std::string(kErrFileDragNotHeld));
  TRY(activateKeyboardHookLocked());

  sourceEdge_ = std::string(edge);
  setRemoteActiveLocked(true);
  anchor_ = cursor;
  last_ = cursor;
  warping_ = false;
  setSourceCursorHiddenLocked(true);
  // Only the system lets go of the button: the user still holds it, now over the peer.
  if (auto released = sendWindowsMouse(platform_.input, 0, 0, 0, mouseeventLeftUp); !released) {
    setRemoteActiveLocked(false);
    setSourceCursorHiddenLocked(false);
    deactivateKeyboardHookLocked();
    return released;
  }

  Event enter;
  enter.Type = "enter";
  enter.Edge = std::string(edge);
  enter.DragID = std::string(id);
  enter.Y = y;
  emitLocked(std::move(enter));
  return ok();
}

std::pair<double, double> WindowsMouse::FileDragPosition() {
  std::lock_guard lock(mu_);
  return {static_cast<double>(targetPosition_.X), static_cast<double>(targetPosition_.Y)};
}

Result<void> WindowsMouse::StartFileDragTarget(uint64_t windowID) {
  std::lock_guard lock(mu_);
  const winPoint cursor = TRY(windowsCursor(platform_.input));
  const win::HWND under = platform_.foreground.windowFromPoint(win::POINT{cursor.X, cursor.Y});
  const bool ready = targetActive_ && pressed_.empty() && windowID != 0 &&
                     static_cast<uint64_t>(under) == windowID && cursor == targetPosition_;
  if (!ready) return Error(std::string(kErrFileDragSurface));
  TRY(sendWindowsMouse(platform_.input, 0, 0, 0, mouseeventLeftDown));
  pressed_.insert("left");
  return ok();
}

}  // namespace vrel::adapter
