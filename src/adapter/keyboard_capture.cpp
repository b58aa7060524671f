// The keyboard while keys go to the peer: a low-level keyboard hook that exists only then,
// turning each physical key into a "key" event with its HID usage and keeping it from this
// computer; and, while keys stay here, what the typing guard learns from Raw Input.
#include "adapter/key_codes.h"
#include "adapter/tags.h"
#include "adapter/windows_mouse.h"
#include "win/constants.h"

namespace vrel::adapter {

Result<void> WindowsMouse::activateKeyboardHookLocked() {
  if (keyboardHook_ != win::HHOOK{}) return ok();
  // Installed from the hook thread, so its callbacks run there too.
  Platform platform = platform_;
  auto hook = platform_.hooks.setWindowsHookEx(
      win::WH_KEYBOARD_LL,
      [platform](int code, win::WPARAM wParam, win::LPARAM lParam) {
        return lowLevelKeyboardProc(platform, code, wParam, lParam);
      },
      win::HINSTANCE{}, 0);
  if (!hook) return wrap(hook.error(), "SetWindowsHookExW(WH_KEYBOARD_LL) failed");
  keyboardHook_ = *hook;
  return ok();
}

void WindowsMouse::deactivateKeyboardHookLocked() {
  handoffHeldKey_ = 0;
  if (keyboardHook_ != win::HHOOK{}) {
    (void)platform_.hooks.unhookWindowsHookEx(keyboardHook_);
    keyboardHook_ = {};
  }
  sourceKeys_.clear();
}

win::LRESULT WindowsMouse::lowLevelKeyboardProc(const Platform& platform, int code, win::WPARAM wParam,
                                                win::LPARAM lParam) {
  WindowsMouse* mouse = nullptr;
  {
    std::lock_guard lock(globalHookMu);
    mouse = globalHook(platform.computer);
  }
  if (code >= 0 && mouse != nullptr && lParam != 0) {
    const auto& record = *reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lParam);
    bool ours = (record.flags & win::LLKHF_INJECTED) != 0 || record.dwExtraInfo == vrelKeyboardExtraInfo;
    if (!ours) {
      try {
        if (mouse->handleKeyboardHook(static_cast<win::UINT>(wParam), record)) return 1;
      } catch (const std::exception& e) {
        mouse->disableSourceAfterCallbackFailure(e.what());
      }
    }
  }
  return platform.hooks.callNextHookEx(win::HHOOK{}, code, wParam, lParam);
}

bool WindowsMouse::handleKeyboardHook(win::UINT message, const win::KBDLLHOOKSTRUCT& data) {
  std::lock_guard lock(mu_);
  if (!sourceRunning_ || !(remoteActive_ || remoteKeyboardRetained_) || keyboardHook_ == win::HHOOK{}) return false;
  bool down = message == win::WM_KEYDOWN || message == win::WM_SYSKEYDOWN;
  bool up = message == win::WM_KEYUP || message == win::WM_SYSKEYUP;
  if (!down && !up) return false;
  bool extended = (data.flags & win::LLKHF_EXTENDED) != 0;
  MonoTime now = clock_.now();

  if (localKeyboardRetained_) {
    // Releases always reach this computer; a press ends the retention only once the typing
    // here has settled.
    if (up || sourceTypingGuard_.Blocked(now, windowsPhysicalKeyHeld())) {
      sourceTypingGuard_.RecordWindowsKey(now, data.vkCode, extended, down);
      notifyTypingGuardLocked(sourceTypingGuard_, now, true);
      return false;
    }
    endLocalKeyboardRetentionLocked();
  }

  uint16_t usage = windowsScanToHIDUsage(data.scanCode, extended);
  if (usage == 0) {
    // A key without a HID identity is neither sent nor seen here.
    sourceTypingGuard_.Record(now);
    return true;
  }
  sourceTypingGuard_.RecordWindowsKey(now, data.vkCode, extended, down);
  if (handoffHeldKey_ != 0 && handoffHeldKey_ == usage) {
    // The crossing key held at the crossing belongs to this computer: its auto-repeat is
    // dropped and its release goes here.
    if (down) return true;
    handoffHeldKey_ = 0;
    if (usage == kCS2CrossingKey) cs2TabReleasedLocked();
    return false;
  }
  bool repeat = down && sourceKeys_.contains(usage);
  if (down) {
    sourceKeys_.insert(usage);
  } else {
    sourceKeys_.erase(usage);
  }
  Event key;
  key.Type = "key";
  key.KeyUsage = usage;
  key.Down = down;
  key.Repeat = repeat;
  key.CopyComplete = sourceTypingGuard_.copyComplete();
  emitLocked(std::move(key));
  return true;
}

void WindowsMouse::recordLocalKeyboardGuard(const win::RAWKEYBOARD& key, MonoTime now) {
  constexpr uint16_t kKeyboardOverrun = 255;
  if (key.MakeCode == kKeyboardOverrun || (key.Flags & win::RI_KEY_E1) != 0) {
    sourceTypingGuard_.Record(now);
    return;
  }
  sourceTypingGuard_.RecordWindowsKey(now, key.VKey, (key.Flags & win::RI_KEY_E0) != 0,
                                      (key.Flags & win::RI_KEY_BREAK) == 0);
}

}  // namespace vrel::adapter
