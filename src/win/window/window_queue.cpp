// Windows: what reaches a thread through its queue besides posted messages: keyboard and
// mouse input resolved to its window when taken, WM_PAINT, WM_TIMER on the desktop's clock,
// WM_CHAR from TranslateMessage; the keyboard focus, the active window and the mouse capture.
#include <algorithm>
#include <cstdlib>

#include "win/desktop.h"
#include "win/errors.h"
#include "win/keyboard_layout.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// GetDoubleClickTime and the double-click rectangle (SM_CXDOUBLECLK, SM_CYDOUBLECLK).
constexpr DWORD kDoubleClickTime = 500;
constexpr int kDoubleClickSize = 4;

bool isButtonDown(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN;
}

UINT doubleClickOf(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: return WM_LBUTTONDBLCLK;
    case WM_RBUTTONDOWN: return WM_RBUTTONDBLCLK;
    case WM_MBUTTONDOWN: return WM_MBUTTONDBLCLK;
    default: return WM_XBUTTONDBLCLK;
  }
}

// The button's virtual key and whether the message presses it; 0 for no button.
std::pair<uint8_t, bool> buttonOf(UINT m, WPARAM mouseData) {
  switch (m) {
    case WM_LBUTTONDOWN: return {VK_LBUTTON, true};
    case WM_LBUTTONUP: return {VK_LBUTTON, false};
    case WM_RBUTTONDOWN: return {VK_RBUTTON, true};
    case WM_RBUTTONUP: return {VK_RBUTTON, false};
    case WM_MBUTTONDOWN: return {VK_MBUTTON, true};
    case WM_MBUTTONUP: return {VK_MBUTTON, false};
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return {HIWORD(mouseData) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, m == WM_XBUTTONDOWN};
    default: return {0, false};
  }
}

WPARAM keyFlags(const SimThread& t) {
  WPARAM mk = 0;
  if (t.keyState[VK_LBUTTON]) mk |= MK_LBUTTON;
  if (t.keyState[VK_RBUTTON]) mk |= MK_RBUTTON;
  if (t.keyState[VK_MBUTTON]) mk |= MK_MBUTTON;
  if (t.keyState[VK_XBUTTON1]) mk |= MK_XBUTTON1;
  if (t.keyState[VK_XBUTTON2]) mk |= MK_XBUTTON2;
  if (t.keyState[VK_SHIFT]) mk |= MK_SHIFT;
  if (t.keyState[VK_CONTROL]) mk |= MK_CONTROL;
  return mk;
}

}  // namespace

// Posting input (called by the input thread, under the lock).

void DesktopState::postInputLocked(DWORD threadId, const MSG& msg) {
  SimThread* t = thread(threadId);
  if (t == nullptr) return;
  if (t->remote != nullptr) {
    t->remote->post(threadId, msg);
  } else {
    // Moves that the thread has not taken yet merge into the latest, as on Windows.
    if (msg.message == WM_MOUSEMOVE && !t->queue.empty() && t->queue.back().message == WM_MOUSEMOVE &&
        t->queue.back().lPrivate == kInputMouse) {
      t->queue.back() = msg;
    } else {
      t->queue.push_back(msg);
    }
  }
  keepRecent(posted, PostedMessage{threadId, msg.hwnd, msg.message, msg.wParam, msg.lParam});
  t->wake->notify_one();
}

void DesktopState::postMouseLocked(UINT message, DWORD mouseData, ULONG_PTR extraInfo) {
  const HWND target = windows.contains(capture) ? capture : topLevelAt(cursor, true);
  if (target == kNoWindow) return;
  SimThread* owner = thread(windows.at(target).thread);
  if (owner == nullptr || owner->foreign) return;
  const LPARAM at = static_cast<LPARAM>(static_cast<uint32_t>(cursor.x)) |
                    (static_cast<LPARAM>(static_cast<uint32_t>(cursor.y)) << 32);
  postInputLocked(owner->id, MSG{target, message, mouseData, at, time(), cursor, kInputMouse, extraInfo});
}

// Taking input.

bool Desktop::resolveInput(MSG& msg) {
  if (msg.lPrivate == kInputMouse) return resolveMouse(msg);
  if (msg.lPrivate == kInputResize) {
    (void)setWindowPos(msg.hwnd, kNoWindow, 0, 0, static_cast<int>(msg.wParam), static_cast<int>(msg.lParam),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    callWindow(msg.hwnd, WM_EXITSIZEMOVE, 0, 0);
    return false;
  }
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  t.extraInfo = msg.extraInfo;
  msg.lPrivate = 0;
  const auto vk = static_cast<uint8_t>(msg.wParam);
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  const bool extended = (msg.lParam >> 24) & 1;
  uint8_t specific = vk;
  if (vk == VK_SHIFT) specific = ((msg.lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) specific = extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) specific = extended ? VK_RMENU : VK_LMENU;
  if (down && !t.keyState[vk]) t.toggled[vk] = !t.toggled[vk];
  t.keyState[specific] = down;
  t.keyState[vk] = specific == vk ? down : t.keyState[layout::genericVk(specific) == vk ? specific : vk];
  if (specific != vk) {
    const uint8_t left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    t.keyState[vk] = t.keyState[left] || t.keyState[left + 1];
  }
  // The key goes to the thread's focus now, which may have moved since the key was queued.
  for (HWND h : {t.focus, t.active, msg.hwnd}) {
    auto it = s_->windows.find(h);
    if (it != s_->windows.end() && it->second.thread == t.id) {
      msg.hwnd = h;
      return true;
    }
  }
  return false;
}

bool Desktop::resolveMouse(MSG& msg) {
  const POINT screen{static_cast<int32_t>(msg.lParam & 0xFFFFFFFF), static_cast<int32_t>(msg.lParam >> 32)};
  const WPARAM mouseData = msg.wParam;
  const UINT message = msg.message;
  HWND capture = kNoWindow;
  {
    std::lock_guard lock(s_->mu);
    SimThread& t = s_->current(*this);
    t.extraInfo = msg.extraInfo;
    auto [vk, pressed] = buttonOf(message, mouseData);
    if (vk != 0) t.keyState[vk] = pressed;
    auto it = s_->windows.find(s_->capture);
    if (it != s_->windows.end() && it->second.thread == t.id) capture = s_->capture;
  }
  HWND target = capture;
  LRESULT hit = HTCLIENT;
  if (target == kNoWindow) {
    // The deepest window under the point that does not let it through, children first.
    std::function<HWND(HWND)> probe = [&](HWND h) -> HWND {
      WindowEntry facts = WindowAccess::facts(*this, h);
      auto rect = getWindowRect(h);
      if (!facts.visible || !rect || !rectHolds(*rect, screen)) return kNoWindow;
      std::vector<HWND> children;
      {
        std::lock_guard lock(s_->mu);
        children = s_->childrenOf(h);
      }
      for (HWND child : children) {
        if (HWND found = probe(child); found != kNoWindow) return found;
      }
      if (facts.style & WS_DISABLED) return kNoWindow;
      hit = sendMessage(h, WM_NCHITTEST, 0, pointLParam(screen.x, screen.y));
      return hit == HTTRANSPARENT ? kNoWindow : h;
    };
    target = probe(msg.hwnd);
  }
  if (target == kNoWindow || hit != HTCLIENT) return false;
  if (isButtonDown(message) && capture == kNoWindow) {
    HWND top = getAncestor(target, GA_ROOT);
    if (top != getForegroundWindow()) {
      LRESULT how = sendMessage(target, WM_MOUSEACTIVATE, static_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, message));
      bool activates = !(getWindowLongPtr(top, GWL_EXSTYLE).value_or(0) & WS_EX_NOACTIVATE);
      if ((how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) && activates) (void)setForegroundWindow(top);
      if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return false;
    }
  }
  POINT client = screenToClient(target, screen).value_or(screen);
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  msg.hwnd = target;
  msg.pt = screen;
  msg.lPrivate = 0;
  msg.message = message;
  if (isButtonDown(message)) {
    const LastClick& last = t.lastClick;
    auto w = s_->windows.find(target);
    bool doubles = w != s_->windows.end() && (w->second.classStyle & CS_DBLCLKS);
    if (doubles && last.hwnd == target && last.message == message && msg.time - last.time <= kDoubleClickTime &&
        std::abs(last.pt.x - screen.x) <= kDoubleClickSize / 2 && std::abs(last.pt.y - screen.y) <= kDoubleClickSize / 2) {
      msg.message = doubleClickOf(message);
      t.lastClick = LastClick{};
    } else {
      t.lastClick = LastClick{target, message, msg.time, screen};
    }
  }
  const WPARAM mk = keyFlags(t);
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
    msg.wParam = mk | (mouseData & 0xFFFF0000);
    msg.lParam = pointLParam(screen.x, screen.y);  // wheel messages carry screen coordinates
  } else {
    msg.wParam = mk | (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP ? (mouseData & 0xFFFF0000) : 0);
    msg.lParam = pointLParam(client.x, client.y);
  }
  return true;
}

int16_t Desktop::getKeyState(int vk) {
  std::lock_guard lock(s_->mu);
  if (vk <= 0 || vk > 254) return 0;
  const SimThread& t = s_->current(*this);
  return static_cast<int16_t>((t.keyState[vk] ? 0x8000 : 0) | (t.toggled[vk] ? 1 : 0));
}

ULONG_PTR Desktop::getMessageExtraInfo() {
  std::lock_guard lock(s_->mu);
  return s_->current(*this).extraInfo;
}

// Focus, activation and capture.

HWND Desktop::setFocus(HWND hwnd) {
  HWND previous = kNoWindow;
  {
    std::lock_guard lock(s_->mu);
    SimThread& t = s_->current(*this);
    previous = t.focus;
    if (hwnd != kNoWindow) {
      auto it = s_->windows.find(hwnd);
      if (it == s_->windows.end() || it->second.thread != t.id || (it->second.style & WS_DISABLED)) return kNoWindow;
    }
    if (previous == hwnd) return previous;
    t.focus = hwnd;
    if (hwnd != kNoWindow) t.active = s_->topLevelOf(hwnd);
  }
  if (previous != kNoWindow) sendMessage(previous, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  if (hwnd != kNoWindow) sendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
  return previous;
}

HWND Desktop::getFocus() {
  std::lock_guard lock(s_->mu);
  const SimThread& t = s_->current(*this);
  return s_->windows.contains(t.focus) ? t.focus : kNoWindow;
}

HWND Desktop::getActiveWindow() {
  std::lock_guard lock(s_->mu);
  const SimThread& t = s_->current(*this);
  return s_->windows.contains(t.active) ? t.active : kNoWindow;
}

HWND Desktop::setCapture(HWND hwnd) {
  HWND previous = kNoWindow;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end() || it->second.thread != s_->current(*this).id) return kNoWindow;
    previous = std::exchange(s_->capture, hwnd);
    s_->current(*this).capture = hwnd;
  }
  if (previous != kNoWindow && previous != hwnd) sendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
  return previous;
}

Result<void> Desktop::releaseCapture() {
  HWND previous = kNoWindow;
  {
    std::lock_guard lock(s_->mu);
    SimThread& t = s_->current(*this);
    if (t.capture == kNoWindow || s_->capture != t.capture) return ok();
    previous = std::exchange(s_->capture, kNoWindow);
    t.capture = kNoWindow;
  }
  sendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return ok();
}

HWND Desktop::getCapture() {
  std::lock_guard lock(s_->mu);
  const SimThread& t = s_->current(*this);
  return s_->capture == t.capture ? t.capture : kNoWindow;
}

// Timers and painting.

void Desktop::armTimer(DWORD threadId, const ThreadTimer& timer) {
  std::weak_ptr<Desktop> self = weak_from_this();
  s_->clock->schedule(s_->clock->now() + timer.interval,
                      [self, threadId, hwnd = timer.hwnd, id = timer.id, generation = timer.generation] {
    auto d = self.lock();
    if (!d) return;
    std::lock_guard lock(d->s_->mu);
    SimThread* t = d->s_->thread(threadId);
    if (t == nullptr) return;
    auto it = std::find_if(t->timers.begin(), t->timers.end(), [&](const ThreadTimer& timer) {
      return timer.hwnd == hwnd && timer.id == id && timer.generation == generation;
    });
    if (it == t->timers.end()) return;
    it->pending = true;
    d->armTimer(threadId, *it);
    t->idle = false;  // it has something to take now
    t->wake->notify_one();
  });
}

Result<uint64_t> Desktop::setTimer(HWND hwnd, uint64_t id, UINT milliseconds) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetTimer")) return *err;
  auto w = s_->windows.find(hwnd);
  if (w == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  SimThread* owner = s_->thread(w->second.thread);
  if (owner == nullptr || owner->id != s_->current(*this).id) return systemError(ERROR_ACCESS_DENIED);
  const auto interval = std::chrono::milliseconds(std::clamp<UINT>(milliseconds, 10, 0x7FFFFFFF));
  ThreadTimer timer{hwnd, id, interval, s_->nextTimerGeneration++, false};
  std::erase_if(owner->timers, [&](const ThreadTimer& t) { return t.hwnd == hwnd && t.id == id; });
  owner->timers.push_back(timer);
  armTimer(owner->id, timer);
  return id;
}

Result<void> Desktop::killTimer(HWND hwnd, uint64_t id) {
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  if (std::erase_if(t.timers, [&](const ThreadTimer& timer) { return timer.hwnd == hwnd && timer.id == id; }) == 0) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  return ok();
}

bool Desktop::takeSynthesized(MSG& msg, HWND filter) {
  SimThread& t = s_->current(*this);
  // WM_PAINT before WM_TIMER, each only when nothing else waits, as on Windows.
  const WindowEntry* paint = nullptr;
  for (const auto& [h, w] : s_->windows) {
    if (w.thread != t.id || !w.update || !w.visible || w.destroying) continue;
    if (filter != kNoWindow && h != filter) continue;
    if (paint == nullptr || w.createOrder < paint->createOrder) paint = &w;
  }
  if (paint != nullptr) {
    msg = MSG{paint->handle, WM_PAINT, 0, 0, s_->time(), s_->cursor};
    return true;
  }
  for (ThreadTimer& timer : t.timers) {
    if (!timer.pending || (filter != kNoWindow && timer.hwnd != filter)) continue;
    timer.pending = false;
    msg = MSG{timer.hwnd, WM_TIMER, timer.id, 0, s_->time(), s_->cursor};
    return true;
  }
  return false;
}

void Desktop::paintDispatched(const MSG& msg) {
  std::lock_guard lock(s_->mu);
  if (auto it = s_->windows.find(msg.hwnd); it != s_->windows.end()) {
    it->second.update.reset();
    it->second.erase = false;
  }
}

}  // namespace vrel::win
