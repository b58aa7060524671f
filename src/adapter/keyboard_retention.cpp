// Keyboard retention: the keyboard stays on this computer after the pointer crossed while
// the user was typing here (local), or stays on the peer after the pointer came home while
// the user was typing there (remote).
#include <fmt/core.h>

#include <chrono>

#include "adapter/windows_mouse.h"

namespace vrel::adapter {

namespace {

inline constexpr Duration kRetentionPollInterval = 50ms;

Event retentionEvent(bool keptHere) {
  Event e;
  e.Type = "keyboard_retention";
  e.Down = keptHere;
  return e;
}

}  // namespace

bool WindowsMouse::windowsPhysicalKeyHeldExcept(int excluded) {
  // Mouse buttons (1 to 6) are not typing.
  for (int vk = 8; vk <= 254; ++vk) {
    if (vk != excluded && (platform_.input.getAsyncKeyState(vk) & 0x8000) != 0) return true;
  }
  return false;
}

void WindowsMouse::notifyTypingGuardLocked(TypingGuard& guard, MonoTime now, bool held) {
  if (!guard.ShouldNotify(now)) return;
  emitLocked(retentionEvent(true));
  if (!log_->enabled()) return;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(guard.remaining(now));
  log_->write("typing_guard",
              fmt::format("Frappe clavier retenue sur cet ordinateur (touches maintenues={}, copie reconnue={}, "
                          "délai restant={} ms).",
                          held, guard.copyPending() || guard.copyComplete(), left.count()));
}

void WindowsMouse::endLocalKeyboardRetentionLocked() {
  localKeyboardRetained_ = false;
  updateClipboardRouteLocked();
  emitLocked(retentionEvent(false));
}

void WindowsMouse::pollLocalKeyboardRetention(const std::shared_ptr<StopSignal>& stopped,
                                              const std::shared_ptr<RetentionSignal>& retained) {
  bool watching = false;
  for (;;) {
    // Only a keyboard kept here needs looking at; until a crossing keeps it, nothing wakes.
    if (!watching) {
      if (waitFirst({stopped.get(), retained.get()}) == 0) return;
      (void)retained->tryReceive();
    }
    if (waitFirst({stopped.get()}, Deadline::after(clock_, kRetentionPollInterval), clock_) == 0) return;
    std::lock_guard lock(mu_);
    // A poller of an earlier capture ends at its next tick.
    if (!sourceRunning_ || stopped != hookStopped_) return;
    watching = localKeyboardRetained_;
    if (!localKeyboardRetained_) continue;
    MonoTime now = clock_.now();
    if (sourceTypingGuard_.Blocked(now, windowsPhysicalKeyHeld())) {
      notifyTypingGuardLocked(sourceTypingGuard_, now, true);
    } else {
      endLocalKeyboardRetentionLocked();
    }
  }
}

Result<void> WindowsMouse::FinishKeyboardRetention() {
  std::lock_guard lock(mu_);
  finishKeyboardRetentionLocked();
  return ok();
}

Result<bool> WindowsMouse::TryFinishKeyboardRetention() {
  std::lock_guard lock(mu_);
  // Keys still held on the peer, or typed there just now, keep the keyboard there.
  if (sourceTypingGuard_.Blocked(clock_.now(), !sourceKeys_.empty())) return false;
  finishKeyboardRetentionLocked();
  return true;
}

void WindowsMouse::finishKeyboardRetentionLocked() {
  remoteKeyboardRetained_ = false;
  updateClipboardRouteLocked();
  if (!remoteActive_) {
    deactivateKeyboardHookLocked();
    sourceTypingGuard_.Reset();
  }
}

}  // namespace vrel::adapter
