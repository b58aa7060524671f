// The simulated desktop's input: the queue that SendInput and the driver feed, its run
// through Raw Input and the low-level hooks, and the state it changes (cursor, keys).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"
#include "win/keyboard_layout.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// The one simulated device of each kind; injected input comes from no device, as on Windows.
constexpr uint64_t kDevice = 0x10001;

template <typename Record>
std::vector<std::byte> rawBuffer(DWORD type, const Record& record, bool injected) {
  RAWINPUTHEADER header{type, static_cast<DWORD>(kRawInputHeaderSize + sizeof(Record)), injected ? 0 : kDevice, 0};
  std::vector<std::byte> out(header.dwSize);
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + sizeof header, &record, sizeof record);
  return out;
}

struct ButtonFlag {
  DWORD flag;
  UINT message;
  uint16_t raw;
  uint8_t vk;  // 0: decided by mouseData (X buttons)
};

constexpr ButtonFlag kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, WM_LBUTTONDOWN, RI_MOUSE_LEFT_BUTTON_DOWN, VK_LBUTTON},
    {MOUSEEVENTF_LEFTUP, WM_LBUTTONUP, RI_MOUSE_LEFT_BUTTON_UP, VK_LBUTTON},
    {MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONDOWN, RI_MOUSE_RIGHT_BUTTON_DOWN, VK_RBUTTON},
    {MOUSEEVENTF_RIGHTUP, WM_RBUTTONUP, RI_MOUSE_RIGHT_BUTTON_UP, VK_RBUTTON},
    {MOUSEEVENTF_MIDDLEDOWN, WM_MBUTTONDOWN, RI_MOUSE_MIDDLE_BUTTON_DOWN, VK_MBUTTON},
    {MOUSEEVENTF_MIDDLEUP, WM_MBUTTONUP, RI_MOUSE_MIDDLE_BUTTON_UP, VK_MBUTTON},
    {MOUSEEVENTF_XDOWN, WM_XBUTTONDOWN, 0, 0},
    {MOUSEEVENTF_XUP, WM_XBUTTONUP, 0, 0},
};

int32_t fromNormalized(int64_t value, int32_t origin, int32_t length) {
  if (length <= 1) return origin;
  return origin + static_cast<int32_t>(std::llround(static_cast<double>(value) * (length - 1) / 65535.0));
}

int32_t unclipped(int64_t coordinate) {
  return static_cast<int32_t>(std::clamp<int64_t>(coordinate, INT32_MIN, INT32_MAX));
}

uint8_t specificVk(uint8_t vk, bool extended) {
  switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return vk;
  }
}

}  // namespace

void Desktop::runInput(std::stop_token stop) {
  // How long input handed to its hooks' thread waits for that thread to take it, before it
  // runs here and the hook is called as any other.
  constexpr auto kHandOver = std::chrono::milliseconds(10);
  std::unique_lock lock(s_->mu);
  const auto runnable = [&] {
    return s_->stopping || stop.stop_requested() || (!s_->inputQueue.empty() && !s_->inputRunning);
  };
  while (true) {
    // While a thread takes the input it meets, this thread only checks that it keeps doing so.
    if (s_->inputTaker != 0) {
      s_->inputCv.wait_for(lock, kHandOver, runnable);
    } else {
      s_->inputCv.wait(lock, runnable);
    }
    if (s_->stopping || stop.stop_requested()) return;
    if (!runnable()) continue;
    const uint64_t seq = s_->inputQueue.front().seq;
    // Input that only one thread's low-level hooks see runs on that thread when it waits in
    // GetMessageW or took the last one: it calls its hooks in place, and nobody waits for the
    // answer across threads.
    if (const DWORD owner = s_->soleHookThread(s_->inputQueue.front());
        owner != 0 && (s_->inputTaker == owner || s_->thread(owner)->inGetMessage)) {
      s_->inputTaker = owner;
      s_->wakeThread(owner);
      const bool taken = s_->inputCv.wait_for(lock, kHandOver, [&] {
        return s_->stopping || stop.stop_requested() || s_->inputQueue.empty() || s_->inputQueue.front().seq != seq;
      });
      if (taken) continue;
      s_->inputTaker = 0;  // busy elsewhere: its hooks are called as any other's
      if (s_->inputRunning) continue;
    }
    PendingInput input = s_->inputQueue.front();
    s_->inputQueue.pop_front();
    s_->runOne(lock, input);
  }
}

DWORD DesktopState::soleHookThread(const PendingInput& input) {
  const int type = input.warpedTo || input.record.type == INPUT_MOUSE ? WH_MOUSE_LL : WH_KEYBOARD_LL;
  DWORD owner = 0;
  for (const HookEntry& h : hooks) {
    if (h.type != type) continue;
    if (owner != 0 && owner != h.thread) return 0;
    owner = h.thread;
  }
  const SimThread* t = thread(owner);
  return t != nullptr && t->remote == nullptr && !t->foreign ? owner : 0;
}

bool DesktopState::takeInput(std::unique_lock<std::mutex>& lock, DWORD id) {
  if (inputTaker != id || inputRunning || stopping || inputQueue.empty() || soleHookThread(inputQueue.front()) != id) {
    return false;
  }
  PendingInput input = inputQueue.front();
  inputQueue.pop_front();
  thread(id)->idle = false;
  runOne(lock, input);
  return true;
}

void DesktopState::hookLate(int type, const HookEntry& hook, uint64_t seq) {
  std::string fault = fmt::format("{} hook {:#x} of thread {} did not return within {}ms",
                                  type == WH_MOUSE_LL ? "low-level mouse" : "low-level keyboard",
                                  static_cast<uint64_t>(hook.handle), hook.thread, hookTimeout.count());
  hookFaults.push_back(fault);
  faultsBySeq[seq].push_back(std::move(fault));
}

bool DesktopState::runAtOnce(std::unique_lock<std::mutex>& lock, const PendingInput& input) {
  if (!inputQueue.empty() || inputRunning || stopping) return false;
  runOne(lock, input);
  return true;
}

bool DesktopState::hooked(int type) const {
  return std::any_of(hooks.begin(), hooks.end(), [&](const HookEntry& h) { return h.type == type; });
}

void DesktopState::runOne(std::unique_lock<std::mutex>& lock, const PendingInput& input) {
  inputRunning = true;
  process(lock, input);
  releaseRemoteRaw();
  processedSeq = input.seq;
  inputRunning = false;
  announceProcessed();
  // What was queued meanwhile waited for this input to finish.
  wakeInputRunner();
}

DesktopState::InputWake DesktopState::inputRunnerWake() {
  if (inputQueue.empty()) return {};
  // The taker's hand-over is no hop of Windows' own: the input goes straight to it. Should it
  // stay busy, the input thread's own look every hand-over period runs the input instead.
  if (inputTaker != 0 && soleHookThread(inputQueue.front()) == inputTaker) {
    SimThread* t = thread(inputTaker);
    return t != nullptr && t->inGetMessage ? InputWake{.taker = t->wake, .inputThread = nullptr} : InputWake{};
  }
  return InputWake{.taker = nullptr, .inputThread = &inputCv};
}

bool DesktopState::runHooks(std::unique_lock<std::mutex>& lock, int type, const HookCall& proto, uint64_t seq) {
  std::vector<HookEntry> chain;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if (it->type == type) chain.push_back(*it);
  }
  for (const HookEntry& hook : chain) {
    SimThread* t = thread(hook.thread);
    if (t == nullptr) continue;
    if (t->remote == nullptr && t->os == std::this_thread::get_id()) {
      // The input runs on the hook's own thread: the hook is called here, as that thread's
      // GetMessageW would call it, and an answer later than the system waits counts for nothing.
      if (std::none_of(hooks.begin(), hooks.end(), [&](const HookEntry& h) { return h.handle == hook.handle; })) continue;
      HookCall call = proto;
      const auto began = std::chrono::steady_clock::now();
      lock.unlock();
      const LRESULT result = call.isMouse ? hook.proc(HC_ACTION, call.message, reinterpret_cast<LPARAM>(&call.mouse))
                                          : hook.proc(HC_ACTION, call.message, reinterpret_cast<LPARAM>(&call.key));
      lock.lock();
      if (stopping) return false;
      if (std::chrono::steady_clock::now() - began > hookTimeout) {
        hookLate(type, hook, seq);
        continue;
      }
      if (result != 0) return true;
      continue;
    }
    auto call = std::make_shared<HookCall>(proto);
    call->hook = hook.handle;
    call->proc = hook.proc;
    t->calls.push_back(call);
    if (t->remote != nullptr) {
      // A hook of another program of this computer runs there; its answer comes back here.
      call->id = nextCallId++;
      t->remote->hookCall(t->id, *call);
    } else {
      t->wake->notify_one();
    }
    auto deadline = std::chrono::steady_clock::now() + hookTimeout;
    hookCv.wait_until(lock, deadline, [&] { return call->done || stopping; });
    if (stopping) return false;
    if (!call->done) {
      if (SimThread* owner = thread(hook.thread)) std::erase(owner->calls, call);
      hookLate(type, hook, seq);
      continue;
    }
    if (call->result != 0) return true;
  }
  return false;
}

void DesktopState::process(std::unique_lock<std::mutex>& lock, const PendingInput& input) {
  auto see = [&](SeenInput s) {
    s.foreground = foreground;
    keepRecent(seen, s);
  };
  if (input.warpedTo) {
    HookCall proto;
    proto.isMouse = true;
    proto.message = WM_MOUSEMOVE;
    proto.mouse.pt = *input.warpedTo;
    proto.mouse.time = time();
    if (!runHooks(lock, WH_MOUSE_LL, proto, input.seq)) {
      see(SeenInput{WM_MOUSEMOVE, *input.warpedTo, 0, 0, 0, 0, 0, {}});
    }
    return;
  }
  if (input.record.type == INPUT_MOUSE) {
    const MOUSEINPUT& mi = input.record.mi;
    DWORD f = mi.dwFlags;
    RAWMOUSE raw;
    if (f & MOUSEEVENTF_ABSOLUTE) raw.usFlags = MOUSE_MOVE_ABSOLUTE | ((f & MOUSEEVENTF_VIRTUALDESK) ? MOUSE_VIRTUAL_DESKTOP : 0);
    if (f & MOUSEEVENTF_MOVE) {
      raw.lLastX = mi.dx;
      raw.lLastY = mi.dy;
    }
    for (const ButtonFlag& b : kButtons) {
      if (!(f & b.flag)) continue;
      uint16_t bits = b.raw;
      if (b.vk == 0) {
        bool x2 = mi.mouseData == XBUTTON2;
        bits = b.flag == MOUSEEVENTF_XDOWN ? (x2 ? RI_MOUSE_BUTTON_5_DOWN : RI_MOUSE_BUTTON_4_DOWN)
                                           : (x2 ? RI_MOUSE_BUTTON_5_UP : RI_MOUSE_BUTTON_4_UP);
      }
      raw.usButtonFlags |= bits;
    }
    if (f & MOUSEEVENTF_WHEEL) raw.usButtonFlags |= RI_MOUSE_WHEEL;
    if (f & MOUSEEVENTF_HWHEEL) raw.usButtonFlags |= RI_MOUSE_HWHEEL;
    if (f & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL)) raw.usButtonData = static_cast<uint16_t>(mi.mouseData);
    raw.ulExtraInformation = static_cast<uint32_t>(input.record.mi.dwExtraInfo);
    deliverRaw(rawBuffer(RIM_TYPEMOUSE, raw, input.injected), HID_USAGE_GENERIC_MOUSE);

    HookCall proto;
    proto.isMouse = true;
    proto.mouse.flags = input.injected ? LLMHF_INJECTED : 0;
    proto.mouse.dwExtraInfo = mi.dwExtraInfo;
    proto.mouse.time = time();
    proto.mouse.pt = cursor;
    auto hook = [&](UINT message, DWORD mouseData) {
      proto.message = message;
      proto.mouse.mouseData = mouseData;
      bool swallowed = runHooks(lock, WH_MOUSE_LL, proto, input.seq);
      if (!swallowed) {
        see(SeenInput{message, proto.mouse.pt, mouseData, 0, 0, proto.mouse.flags, mi.dwExtraInfo, {}});
      }
      return !swallowed;
    };
    // What passed the hooks reaches the window it is for, after the state it changes.
    auto deliver = [&](UINT message, DWORD mouseData) { postMouseLocked(message, mouseData, mi.dwExtraInfo); };
    if (f & MOUSEEVENTF_MOVE) {
      POINT target;
      if (f & MOUSEEVENTF_ABSOLUTE) {
        RECT area = (f & MOUSEEVENTF_VIRTUALDESK) ? virtualScreen() : monitors.front();
        target = clampToScreen(fromNormalized(mi.dx, area.left, area.right - area.left),
                               fromNormalized(mi.dy, area.top, area.bottom - area.top));
      } else {
        // Hooks see where a relative motion points, beyond the screen's edge too; only the
        // cursor stops at the edge.
        target = POINT{unclipped(cursor.x + std::llround(mi.dx * (mouseSpeed / 10.0))),
                       unclipped(cursor.y + std::llround(mi.dy * (mouseSpeed / 10.0)))};
      }
      proto.mouse.pt = target;
      if (hook(WM_MOUSEMOVE, 0)) {
        cursor = clampToScreen(target.x, target.y);
        deliver(WM_MOUSEMOVE, 0);
      }
      proto.mouse.pt = cursor;
    }
    for (const ButtonFlag& b : kButtons) {
      if (!(f & b.flag)) continue;
      bool xButton = b.vk == 0;
      uint8_t vk = xButton ? (mi.mouseData == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1) : b.vk;
      if (hook(b.message, xButton ? (mi.mouseData & 0xFFFF) << 16 : 0)) {
        const bool down = b.message == WM_LBUTTONDOWN || b.message == WM_RBUTTONDOWN ||
                          b.message == WM_MBUTTONDOWN || b.message == WM_XBUTTONDOWN;
        if (std::exchange(keys[vk], down) != down) keysChanged();
        deliver(b.message, xButton ? (mi.mouseData & 0xFFFF) << 16 : 0);
      }
    }
    if ((f & MOUSEEVENTF_WHEEL) && hook(WM_MOUSEWHEEL, (mi.mouseData & 0xFFFF) << 16)) {
      deliver(WM_MOUSEWHEEL, (mi.mouseData & 0xFFFF) << 16);
    }
    if ((f & MOUSEEVENTF_HWHEEL) && hook(WM_MOUSEHWHEEL, (mi.mouseData & 0xFFFF) << 16)) {
      deliver(WM_MOUSEHWHEEL, (mi.mouseData & 0xFFFF) << 16);
    }
    return;
  }

  const KEYBDINPUT& ki = input.record.ki;
  bool up = ki.dwFlags & KEYEVENTF_KEYUP;
  HookCall proto;
  proto.isMouse = false;
  proto.key.time = time();
  proto.key.dwExtraInfo = ki.dwExtraInfo;
  DWORD injectedFlag = input.injected ? LLKHF_INJECTED : 0;
  if (ki.dwFlags & KEYEVENTF_UNICODE) {
    // Unicode input has no key behind it: hooks see VK_PACKET, Raw Input nothing.
    proto.message = up ? WM_KEYUP : WM_KEYDOWN;
    proto.key.vkCode = VK_PACKET;
    proto.key.scanCode = ki.wScan;
    proto.key.flags = injectedFlag | (up ? LLKHF_UP : 0);
    if (!runHooks(lock, WH_KEYBOARD_LL, proto, input.seq)) {
      see(SeenInput{static_cast<UINT>(proto.message), {}, 0, VK_PACKET, ki.wScan, proto.key.flags, ki.dwExtraInfo, {}});
    }
    return;
  }
  bool extended = ki.dwFlags & KEYEVENTF_EXTENDEDKEY;
  uint8_t vk;
  uint16_t scan = ki.wScan & 0xFF;
  if (ki.dwFlags & KEYEVENTF_SCANCODE) {
    uint16_t full = static_cast<uint16_t>(scan | (extended ? 0xE000 : 0));
    // Keys mean what the layout of the program in the foreground says.
    vk = layout::scanToVk(full, true, foregroundLayout());
    if (!extended && numLock && layout::numLockVk(scan) != 0) vk = layout::numLockVk(scan);
    if (vk == 0) vk = 0xFF;  // a key the layout does not know
  } else {
    vk = specificVk(static_cast<uint8_t>(ki.wVk), extended);
  }
  uint8_t generic = layout::genericVk(vk);
  bool altKey = generic == VK_MENU;
  bool altDown = keys[VK_MENU] || (altKey && !up);
  bool sys = !keys[VK_CONTROL] && (altDown || vk == VK_F10);
  UINT message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);

  RAWKEYBOARD raw;
  raw.MakeCode = scan;
  raw.Flags = static_cast<uint16_t>((up ? RI_KEY_BREAK : RI_KEY_MAKE) | (extended ? RI_KEY_E0 : 0));
  raw.VKey = generic;
  raw.Message = message;
  raw.ExtraInformation = static_cast<uint32_t>(ki.dwExtraInfo);
  deliverRaw(rawBuffer(RIM_TYPEKEYBOARD, raw, input.injected), HID_USAGE_GENERIC_KEYBOARD);

  proto.message = message;
  proto.key.vkCode = vk;
  proto.key.scanCode = scan;
  proto.key.flags = (extended ? LLKHF_EXTENDED : 0) | injectedFlag | (altDown ? LLKHF_ALTDOWN : 0) | (up ? LLKHF_UP : 0);
  if (runHooks(lock, WH_KEYBOARD_LL, proto, input.seq)) return;
  bool wasDown = keys[vk];
  keys[vk] = !up;
  if (generic != vk) {
    uint8_t left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    keys[generic] = keys[left] || keys[left + 1];
  }
  if (wasDown == up) keysChanged();
  if (vk == VK_NUMLOCK && !up && !wasDown) numLock = !numLock;
  see(SeenInput{message, {}, 0, vk, scan, proto.key.flags, ki.dwExtraInfo, {}});
  // What passed the hooks is a hot key's when it makes one, as on Windows; else it goes to the
  // focused window of the foreground window's thread.
  if (!up && hotKey(generic, wasDown)) return;
  auto w = windows.find(foreground);
  if (w == windows.end()) return;
  SimThread* owner = thread(w->second.thread);
  if (owner == nullptr || owner->foreign) return;  // another program's window reads no queue here
  HWND focus = windows.contains(owner->focus) ? owner->focus : foreground;
  LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? 1LL << 24 : 0) | (altDown ? 1LL << 29 : 0) |
                  (wasDown ? 1LL << 30 : 0) | (up ? 1LL << 31 : 0);
  postInputLocked(owner->id, MSG{focus, message, generic, lParam, time(), cursor, kInputKeyboard, ki.dwExtraInfo});
}

bool DesktopState::hotKey(uint8_t vk, bool repeat) {
  UINT held = (keys[VK_MENU] ? MOD_ALT : 0) | (keys[VK_CONTROL] ? MOD_CONTROL : 0) | (keys[VK_SHIFT] ? MOD_SHIFT : 0) |
              (keys[VK_LWIN] || keys[VK_RWIN] ? MOD_WIN : 0);
  auto it = std::find_if(hotKeys.begin(), hotKeys.end(), [&](const HotKeyEntry& k) {
    return k.vk == vk && (k.modifiers & ~MOD_NOREPEAT) == held;
  });
  if (it == hotKeys.end()) return false;
  if (repeat && (it->modifiers & MOD_NOREPEAT)) return true;
  postLocked(it->thread, it->hwnd, WM_HOTKEY, static_cast<WPARAM>(it->id),
             static_cast<LPARAM>(held | (static_cast<UINT>(vk) << 16)));
  return true;
}

Result<UINT> Desktop::sendInput(std::span<const INPUT> inputs, int cbSize) {
  if (link_) return link_->call<&Desktop::sendInput>(inputs, cbSize);
  std::vector<InjectedRecord> records;
  std::function<void(const InjectedRecord&)> sink;
  bool queued = false;
  {
    std::unique_lock lock(s_->mu);
    if (auto err = s_->failure("SendInput")) return *err;
    if (cbSize != kInputSize || inputs.empty()) return systemError(ERROR_INVALID_PARAMETER);
    for (const INPUT& in : inputs) {
      if (in.type != INPUT_MOUSE && in.type != INPUT_KEYBOARD) return systemError(ERROR_INVALID_PARAMETER);
    }
    const SimThread& caller = s_->current(*this);
    records.reserve(inputs.size());
    for (const INPUT& in : inputs) {
      records.push_back(InjectedRecord{in, caller.id, caller.process});
      keepRecent(s_->injected, records.back());
      const PendingInput pending{in, true, ++s_->queuedSeq, std::nullopt};
      // Input no low-level hook has to see runs here at once, as it would on the input thread:
      // nothing can tell the two apart, and the input thread is not woken for it.
      if (queued || s_->hooked(in.type == INPUT_MOUSE ? WH_MOUSE_LL : WH_KEYBOARD_LL) ||
          !s_->runAtOnce(lock, pending)) {
        s_->inputQueue.push_back(pending);
        queued = true;
      }
    }
    sink = s_->injectedSink;
  }
  // Woken once the lock is free, it does not wake only to wait for it.
  if (queued) s_->inputCv.notify_one();
  if (sink) {
    for (const InjectedRecord& r : records) sink(r);
  }
  return static_cast<UINT>(inputs.size());
}

Result<POINT> Desktop::getCursorPos() {
  if (link_) return link_->call<&Desktop::getCursorPos>();
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetCursorPos")) return *err;
  return s_->cursor;
}

Result<void> Desktop::setCursorPos(int x, int y) {
  if (link_) return link_->call<&Desktop::setCursorPos>(x, y);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetCursorPos")) return *err;
  s_->cursor = s_->clampToScreen(x, y);
  // As on Windows, low-level hooks see the warp as a mouse move that is not marked injected,
  // after the input already queued; Raw Input sees nothing of it.
  PendingInput warp{};
  warp.seq = ++s_->queuedSeq;
  warp.warpedTo = s_->cursor;
  s_->inputQueue.push_back(warp);
  s_->inputCv.notify_one();
  return ok();
}

int16_t Desktop::getAsyncKeyState(int vk) {
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetAsyncKeyState") || vk <= 0 || vk > 254) return 0;
  return s_->keys[vk] ? static_cast<int16_t>(0x8000) : 0;
}

int Desktop::getSystemMetrics(int index) {
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetSystemMetrics")) return 0;
  RECT v = s_->virtualScreen();
  RECT p = s_->monitors.front();
  switch (index) {
    case SM_CXSCREEN: return p.right - p.left;
    case SM_CYSCREEN: return p.bottom - p.top;
    case SM_XVIRTUALSCREEN: return v.left;
    case SM_YVIRTUALSCREEN: return v.top;
    case SM_CXVIRTUALSCREEN: return v.right - v.left;
    case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
    case SM_CMONITORS: return static_cast<int>(s_->monitors.size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

Result<UINT> Desktop::getMouseSpeed() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SystemParametersInfoW")) return *err;
  return s_->mouseSpeed;
}

Result<void> Desktop::setProcessDpiAwarenessContext(intptr_t context) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetProcessDpiAwarenessContext")) return *err;
  if (context > DPI_AWARENESS_CONTEXT_UNAWARE || context < DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  if (s_->dpiAwareness) return systemError(ERROR_ACCESS_DENIED);
  s_->dpiAwareness = context;
  return ok();
}

Result<void> Desktop::setProcessDPIAware() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetProcessDPIAware")) return *err;
  if (!s_->dpiAwareness) s_->dpiAwareness = DPI_AWARENESS_CONTEXT_SYSTEM_AWARE;
  return ok();
}

UINT Desktop::mapVirtualKeyEx(UINT code, UINT mapType, HKL layout) {
  std::lock_guard lock(s_->mu);
  if (s_->failure("MapVirtualKeyExW")) return 0;
  auto scanCode = [&] {
    // An E0 prefix (0xE0xx) names an extended key; any other high bits name no key.
    return code > 0xFFFF || (code > 0xFF && (code >> 8) != 0xE0) ? 0 : static_cast<uint16_t>(code);
  };
  switch (mapType) {
    case MAPVK_VK_TO_VSC: return code > 0xFF ? 0 : layout::vkToScan(static_cast<uint8_t>(code), false, layout);
    case MAPVK_VSC_TO_VK: return layout::scanToVk(scanCode(), false, layout);
    case MAPVK_VK_TO_CHAR: return code > 0xFF ? 0 : layout::vkToChar(static_cast<uint8_t>(code));
    case MAPVK_VSC_TO_VK_EX: return layout::scanToVk(scanCode(), true, layout);
    case MAPVK_VK_TO_VSC_EX: return code > 0xFF ? 0 : layout::vkToScan(static_cast<uint8_t>(code), true, layout);
    default: return 0;
  }
}

}  // namespace vrel::win

namespace vrel::win {

Result<void> Desktop::registerHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  if (link_) return link_->call<&Desktop::registerHotKey>(hwnd, id, modifiers, vk);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegisterHotKey")) return *err;
  if (vk == 0 || vk > 0xFE || (modifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN | MOD_NOREPEAT)) != 0) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  DWORD thread = s_->current(*this).id;
  if (hwnd != kNoWindow) {
    auto w = s_->windows.find(hwnd);
    if (w == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    // Only the window's own thread may register a hot key for it.
    if (w->second.thread != thread) return systemError(ERROR_WINDOW_OF_OTHER_THREAD);
  }
  // A combination belongs to one registration on the computer; an id may be reused, and
  // Windows then keeps both.
  for (const HotKeyEntry& k : s_->hotKeys) {
    if (k.vk == vk && (k.modifiers & ~MOD_NOREPEAT) == (modifiers & ~MOD_NOREPEAT)) {
      return systemError(ERROR_HOTKEY_ALREADY_REGISTERED);
    }
  }
  s_->hotKeys.push_back(HotKeyEntry{hwnd, id, modifiers, vk, thread});
  return ok();
}

Result<void> Desktop::unregisterHotKey(HWND hwnd, int id) {
  if (link_) return link_->call<&Desktop::unregisterHotKey>(hwnd, id);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("UnregisterHotKey")) return *err;
  DWORD thread = s_->current(*this).id;
  if (std::erase_if(s_->hotKeys, [&](const HotKeyEntry& k) {
        return k.hwnd == hwnd && k.id == id && k.thread == thread;
      }) == 0) {
    return systemError(ERROR_HOTKEY_NOT_REGISTERED);
  }
  return ok();
}

}  // namespace vrel::win
