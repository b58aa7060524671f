// The target role: what a peer sends becomes tagged synthetic input, and the adapter keeps
// what it holds down so that all of it can be released at once.
#include "adapter/target_injection.h"

#include <fmt/core.h>

#include <algorithm>

#include "adapter/held_keys.h"
#include "adapter/injection.h"
#include "adapter/key_codes.h"
#include "adapter/windows_mouse.h"
#include "base/utf16.h"
#include "keymap/text.h"
#include "unicode/unicode.h"

namespace vrel::adapter {

namespace {

inline constexpr uint16_t kControlKey = win::VK_CONTROL;

struct ActionKey {
  std::string_view name;
  uint16_t virtualKey;
};
constexpr ActionKey kActionKeys[] = {
    {"copy", 'C'}, {"paste", 'V'}, {"cut", 'X'}, {"undo", 'Z'}, {"redo", 'Y'}, {"select_all", 'A'},
};

// An empty screen (metrics unreadable) keeps the pointer at its origin instead of inverting
// the bounds.
int32_t clampTo(int64_t value, int32_t origin, int32_t length) {
  int64_t last = std::max<int64_t>(origin, static_cast<int64_t>(origin) + length - 1);
  return static_cast<int32_t>(std::clamp<int64_t>(value, origin, last));
}

uint32_t scanFlags(const windowsScanEntry& entry, bool down) {
  return keyeventfScanCode | (entry.extended ? keyeventfExtendedKey : 0) | (down ? 0 : keyeventfKeyUp);
}

// A release is tried twice: a key left down on this computer is worse than a late one.
Result<void> sendRelease(HeldKeys& held, win::Input& input, uint16_t virtualKey, uint16_t scan, uint32_t flags) {
  auto first = held.send(input, virtualKey, scan, flags);
  if (first || held.send(input, virtualKey, scan, flags)) return ok();
  return first;
}

}  // namespace

Result<void> WindowsMouse::Enter(double y) {
  winPoint entry;
  {
    std::lock_guard lock(mu_);
    if (!pressed_.empty() || !targetKeys_.empty()) return Error(std::string(kTargetInputTracked));
    if (targetActive_) return Error(std::string(kTargetAlreadyActive));
    // Each visit reads the screen anew, whatever the display changes heard.
    entry = edgePosition(screen_->fresh(), returnEdge_, y, kTargetEntryInset);
  }
  TRY(warpCursor(entry));
  std::lock_guard lock(mu_);
  if (cursor_) cursor_->setTargetIdle(false);
  targetPosition_ = entry;
  targetMoveDeferred_ = false;
  targetActive_ = true;
  return ok();
}

Result<Leave> WindowsMouse::Move(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  return moveTargetLocked(dx, dy, true);
}

Result<Leave> WindowsMouse::MoveDeferred(int32_t dx, int32_t dy) {
  std::lock_guard lock(mu_);
  return moveTargetLocked(dx, dy, false);
}

Result<void> WindowsMouse::InjectDeferredMove() {
  std::lock_guard lock(mu_);
  if (!targetMoveDeferred_ || !targetActive_) return ok();
  return injectTargetPositionLocked(screen_->current());
}

Result<Leave> WindowsMouse::moveTargetLocked(int32_t dx, int32_t dy, bool inject) {
  if (!targetActive_) return Error(std::string(kMoveOutsideSession));
  auto screen = screen_->current();
  const winPoint from = targetPosition_;
  targetPosition_ = {clampTo(static_cast<int64_t>(from.X) + dx, screen.Left, screen.Width),
                     clampTo(static_cast<int64_t>(from.Y) + dy, screen.Top, screen.Height)};
  if (inject) {
    if (auto injected = injectTargetPositionLocked(screen); !injected) {
      targetPosition_ = from;
      return injected.error();
    }
  } else {
    targetMoveDeferred_ = true;
  }
  // The pointer never leaves during a press or a drag.
  if (!pressed_.empty()) return Leave{false, 0};
  return reachedReturnEdge(screen, returnEdge_, targetPosition_, dx, dy);
}

Result<void> WindowsMouse::injectTargetPositionLocked(const adapter::Screen& screen) {
  TRY(sendWindowsMouse(platform_.input, normalizeAbsolute(targetPosition_.X, screen.Left, screen.Width),
                       normalizeAbsolute(targetPosition_.Y, screen.Top, screen.Height), 0,
                       mouseeventAbsolute | mouseeventVirtualDesk | mouseeventMove));
  targetMoveDeferred_ = false;
  return ok();
}

Result<void> WindowsMouse::Button(std::string_view name, bool down) {
  std::lock_guard lock(mu_);
  if (!targetActive_) return Error(std::string(kButtonOutsideSession));
  std::string button = unicode::toLower(name);
  ButtonFlags flags = TRY(windowsButtonFlags(button));
  bool held = pressed_.contains(button);
  if (down && held) return Error(fmt::format("duplicate target button-down for {}", button));
  if (!down && !held) return Error(fmt::format("target button-up without down for {}", button));
  TRY(sendWindowsMouse(platform_.input, 0, 0, flags.data, down ? flags.down : flags.up));
  if (down) {
    pressed_.insert(std::move(button));
  } else {
    pressed_.erase(button);
  }
  return ok();
}

Result<void> WindowsMouse::Wheel(int32_t vertical, int32_t horizontal) {
  std::lock_guard lock(mu_);
  if (!targetActive_) return Error(std::string(kWheelOutsideSession));
  if (vertical != 0) TRY(sendWindowsMouse(platform_.input, 0, 0, static_cast<uint32_t>(vertical), mouseeventWheel));
  if (horizontal != 0) {
    TRY(sendWindowsMouse(platform_.input, 0, 0, static_cast<uint32_t>(horizontal), mouseeventHWheel));
  }
  return ok();
}

Result<void> WindowsMouse::Key(uint16_t usage, bool down, bool repeat) {
  std::lock_guard lock(mu_);
  if (!targetActive_) return Error(std::string(kKeyOutsideSession));
  auto entry = hidUsageToWindowsScan(usage);
  if (!entry) return Error(fmt::format("unsupported physical HID key usage {:#x}", usage));
  bool held = targetKeys_.contains(usage);
  if (!down && !held) return Error(fmt::format("target key-up without down for usage {:#x}", usage));
  if (down && held && !repeat) return Error(fmt::format("duplicate target key-down for usage {:#x}", usage));
  TRY(held_->send(platform_.input, 0, entry->scan, scanFlags(*entry, down)));
  if (down) {
    targetKeys_.insert(usage);
  } else {
    targetKeys_.erase(usage);
  }
  return ok();
}

Result<void> WindowsMouse::Text(std::string_view value) {
  std::lock_guard lock(mu_);
  if (!targetActive_) return Error(std::string(kTextOutsideSession));
  if (!keymap::ValidText(value)) return Error(std::string(kInvalidTextCorrection));
  HeldKeys& held = *held_;
  for (char16_t unit : utf16::fromUtf8(value)) {
    TRY(held.send(platform_.input, 0, unit, keyeventfUnicode));
    TRY(sendRelease(held, platform_.input, 0, unit, keyeventfUnicode | keyeventfKeyUp));
  }
  return ok();
}

Result<void> WindowsMouse::Action(std::string_view value) {
  std::lock_guard lock(mu_);
  if (!targetActive_) return Error(std::string(kActionOutsideSession));
  auto action = std::ranges::find(kActionKeys, value, &ActionKey::name);
  if (action == std::end(kActionKeys)) return Error(std::string(kUnsupportedAction));
  HeldKeys& held = *held_;
  TRY(held.send(platform_.input, kControlKey, 0, 0));
  Result<void> chord = held.send(platform_.input, action->virtualKey, 0, 0);
  if (chord) chord = sendRelease(held, platform_.input, action->virtualKey, 0, keyeventfKeyUp);
  // Control is released on every way out.
  auto control = sendRelease(held, platform_.input, kControlKey, 0, keyeventfKeyUp);
  if (!chord) return chord;
  return control;
}

Result<void> WindowsMouse::ReleaseAllKeys() {
  std::lock_guard lock(mu_);
  return releaseAllKeysLocked();
}

Result<void> WindowsMouse::releaseAllKeysLocked() {
  Result<void> first = ok();
  HeldKeys& held = *held_;
  for (uint16_t usage : std::exchange(targetKeys_, {})) {
    auto entry = hidUsageToWindowsScan(usage);
    if (!entry) continue;  // only usages of the table are ever held
    auto released = held.send(platform_.input, 0, entry->scan, scanFlags(*entry, false));
    if (!released && first) first = released;
  }
  return first;
}

Result<void> WindowsMouse::ReleaseAll() {
  std::lock_guard lock(mu_);
  Result<void> first = releaseAllKeysLocked();
  for (const std::string& button : std::exchange(pressed_, {})) {
    auto flags = windowsButtonFlags(button);
    if (!flags) continue;  // only known names are ever held
    auto released = sendWindowsMouse(platform_.input, 0, 0, flags->data, flags->up);
    if (!released && first) first = released;
  }
  targetActive_ = false;
  targetMoveDeferred_ = false;
  if (cursor_) cursor_->setTargetIdle(false);
  return first;
}

int WindowsMouse::PressedCount() {
  std::lock_guard lock(mu_);
  return static_cast<int>(pressed_.size());
}

int WindowsMouse::PressedKeyCount() {
  std::lock_guard lock(mu_);
  return static_cast<int>(targetKeys_.size());
}

}  // namespace vrel::adapter
