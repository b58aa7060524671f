// The pointer coming home: the source role's return at an edge (keeping the keyboard on the
// peer or not), and the target role's return edge and resumed pointer.
#include <fmt/core.h>

#include "adapter/target_injection.h"
#include "adapter/windows_mouse.h"
#include "base/format.h"

namespace vrel::adapter {

Result<void> WindowsMouse::ReturnLocal(double y) {
  winPoint position;
  {
    std::lock_guard lock(mu_);
    int32_t inset = kSourceReturnInset;
    if (cs2Visit_.identified) {
      // Back from the game: further inside, and no crossing while the game takes the focus.
      cs2ReturnUntil_ = clock_.now() + cs2ReturnDelay;
      inset = cs2ReturnInset;
    }
    setRemoteActiveLocked(false);
    setSourceCursorHiddenLocked(false);
    if (!remoteKeyboardRetained_) deactivateKeyboardHookLocked();
    // A keyboard held here now follows the pointer home.
    if (localKeyboardRetained_) {
      endLocalKeyboardRetentionLocked();
    } else {
      updateClipboardRouteLocked();
    }
    position = edgePosition(Screen(), sourceEdge_, y, inset);
    warping_ = true;
    anchor_ = position;
    last_ = position;
  }
  TRY(warpCursor(position));
  return ok();
}

Result<void> WindowsMouse::ReturnLocalAt(std::string_view edge, double y) {
  if (!ValidEdge(edge)) return Error("invalid local edge");
  {
    std::lock_guard lock(mu_);
    sourceEdge_ = edge;
  }
  return ReturnLocal(y);
}

Result<void> WindowsMouse::ReturnPointerLocal(std::string_view edge, double y, bool keepKeyboard) {
  {
    std::lock_guard lock(mu_);
    remoteKeyboardRetained_ = keepKeyboard;
    updateClipboardRouteLocked();
    // Any other text keeps the edge the pointer left by.
    if (ValidEdge(edge)) sourceEdge_ = edge;
  }
  return ReturnLocal(y);
}

Result<void> WindowsMouse::SetReturnEdge(std::string_view edge) {
  if (!ValidEdge(edge)) return Error(fmt::format("invalid return edge {}", quote(edge)));
  std::lock_guard lock(mu_);
  returnEdge_ = edge;
  return ok();
}

Result<void> WindowsMouse::ResumePointer(double y) {
  winPoint position;
  {
    std::lock_guard lock(mu_);
    position = edgePosition(Screen(), returnEdge_, y, kTargetEntryInset);
  }
  TRY(warpCursor(position));
  std::lock_guard lock(mu_);
  targetPosition_ = position;
  return ok();
}

}  // namespace vrel::adapter
