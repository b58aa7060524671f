// The simulated desktop's window classes, Raw Input registration and delivery, and the foreground.
#include <algorithm>
#include <cstring>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/errors.h"

namespace vrel::win {

namespace {

// Raw buffers kept for GetRawInputData when nobody hands them to DefWindowProcW.
constexpr size_t kRawBufferLimit = 4096;

}  // namespace

// Windows and Raw Input registration.

Result<ATOM> Desktop::registerClassEx(const WNDCLASSEXW& wc) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegisterClassExW")) return *err;
  if (wc.cbSize != kWndClassExWSize || wc.lpszClassName.empty() || !wc.lpfnWndProc) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  for (const ClassEntry& c : s_->classes) {
    if (!c.system && c.name == wc.lpszClassName && c.instance == wc.hInstance) return systemError(ERROR_CLASS_ALREADY_EXISTS);
  }
  ATOM atom = s_->atomFor(wc.lpszClassName);
  if (atom == 0) return systemError(ERROR_NOT_ENOUGH_MEMORY);
  s_->classes.push_back(ClassEntry{wc.lpszClassName, wc.hInstance, atom, wc.lpfnWndProc, wc.style, false,
                                   wc.hbrBackground, wc.hIcon, wc.hIconSm, wc.hCursor});
  return atom;
}

Result<WNDCLASSEXW> Desktop::getClassInfoEx(HINSTANCE instance, std::u16string_view className) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetClassInfoExW")) return *err;
  for (const ClassEntry& c : s_->classes) {
    if (c.system || c.name != className || c.instance != instance) continue;
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = c.instance;
    wc.lpszClassName = c.name;
    wc.hbrBackground = c.background;
    wc.hIcon = c.icon;
    wc.hIconSm = c.smallIcon;
    wc.hCursor = c.cursor;
    return wc;
  }
  return systemError(ERROR_CLASS_DOES_NOT_EXIST);
}

Result<void> Desktop::unregisterClass(std::u16string_view className, HINSTANCE instance) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("UnregisterClassW")) return *err;
  auto it = std::find_if(s_->classes.begin(), s_->classes.end(),
                         [&](const ClassEntry& c) { return c.name == className && c.instance == instance; });
  if (it == s_->classes.end()) return systemError(ERROR_CLASS_DOES_NOT_EXIST);
  for (const auto& [h, w] : s_->windows) {
    if (w.className == className && w.instance == instance) return systemError(ERROR_CLASS_HAS_WINDOWS);
  }
  s_->classes.erase(it);
  return ok();
}

void DesktopState::registerRaw(DWORD process, std::span<const RAWINPUTDEVICE> devices) {
  for (const RAWINPUTDEVICE& d : devices) {
    if (d.dwFlags & RIDEV_REMOVE) {
      raw.erase({process, d.usUsage});
    } else {
      raw[{process, d.usUsage}] = RawRegistration{d.dwFlags, d.hwndTarget};
    }
  }
}

Result<void> Desktop::registerRawInputDevices(std::span<const RAWINPUTDEVICE> devices, UINT cbSize) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("RegisterRawInputDevices")) return *err;
  if (cbSize != kRawInputDeviceSize || devices.empty()) return systemError(ERROR_INVALID_PARAMETER);
  for (const RAWINPUTDEVICE& d : devices) {
    bool remove = d.dwFlags & RIDEV_REMOVE;
    if (d.usUsagePage != HID_USAGE_PAGE_GENERIC ||
        (d.usUsage != HID_USAGE_GENERIC_MOUSE && d.usUsage != HID_USAGE_GENERIC_KEYBOARD) ||
        (remove && d.hwndTarget != kNoWindow) || ((d.dwFlags & RIDEV_INPUTSINK) && d.hwndTarget == kNoWindow) ||
        (d.hwndTarget != kNoWindow && !s_->windows.contains(d.hwndTarget))) {
      return systemError(ERROR_INVALID_PARAMETER);
    }
  }
  s_->registerRaw(s_->processId, devices);
  if (link_) {
    std::vector<RAWINPUTDEVICE> copy(devices.begin(), devices.end());
    lock.unlock();
    return link_->registerRaw(copy);
  }
  return ok();
}

Result<UINT> Desktop::getRawInputData(HRAWINPUT input, UINT command, std::span<std::byte> data, UINT headerSize) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetRawInputData")) return *err;
  if (headerSize != kRawInputHeaderSize || (command != RID_INPUT && command != RID_HEADER)) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  // The handle asked for is nearly always the latest: its WM_INPUT is read as it comes.
  auto it = std::find_if(s_->rawBuffers.rbegin(), s_->rawBuffers.rend(), [&](const auto& b) { return b.first == input; });
  if (it == s_->rawBuffers.rend()) return systemError(ERROR_INVALID_HANDLE);
  size_t size = command == RID_HEADER ? kRawInputHeaderSize : it->second.size();
  if (data.empty()) return static_cast<UINT>(size);
  if (data.size() < size) return systemError(ERROR_INSUFFICIENT_BUFFER);
  std::copy_n(it->second.begin(), size, data.begin());
  return static_cast<UINT>(size);
}

void DesktopState::deliverRaw(const std::vector<std::byte>& buffer, uint16_t usage) {
  // Every process that registered the device gets its own copy.
  for (const auto& [key, reg] : raw) {
    if (key.second != usage) continue;
    HWND target = reg.target;
    if (target == kNoWindow) target = foreground;  // follows the keyboard focus
    auto w = windows.find(target);
    if (w == windows.end()) continue;
    bool sink = reg.flags & RIDEV_INPUTSINK;
    bool focused = foreground != kNoWindow && windows.contains(foreground) &&
                   windows.at(foreground).thread == w->second.thread;
    if (!sink && !focused) continue;
    SimThread* owner = thread(w->second.thread);
    if (owner == nullptr) continue;
    HRAWINPUT handle{newHandle()};
    std::vector<std::byte> copy = buffer;
    RAWINPUTHEADER header;
    std::memcpy(&header, copy.data(), sizeof header);
    header.wParam = focused ? RIM_INPUT : RIM_INPUTSINK;
    std::memcpy(copy.data(), &header, sizeof header);
    if (owner->remote != nullptr) {
      // The buffer lives in the program's process, which posts WM_INPUT there. A thread here
      // finds WM_INPUT queued when its hook call comes and takes it right after the hook (hook
      // calls come before posted messages), before the next event's hook; the program holds
      // it back until then to keep that order.
      owner->remote->rawInput(owner->id, target, handle, copy);
      remoteRawThreads.push_back(owner->id);
      continue;
    }
    keepRaw(handle, std::move(copy));
    postLocked(owner->id, target, WM_INPUT, header.wParam, static_cast<LPARAM>(handle));
  }
}

void DesktopState::metricsChanged() {
  for (RemoteProcess* program : attached) program->metrics(monitors, workAreas, dpis, mouseSpeed);
}

void DesktopState::keysChanged() {
  for (RemoteProcess* program : attached) program->keys(keys);
}

void DesktopState::releaseRemoteRaw() {
  for (DWORD id : remoteRawThreads) {
    // The program may have gone while the hooks ran.
    SimThread* owner = thread(id);
    if (owner != nullptr && owner->remote != nullptr) owner->remote->releaseRawInput(id);
  }
  remoteRawThreads.clear();
}

void DesktopState::keepRaw(HRAWINPUT handle, std::vector<std::byte> buffer) {
  rawBuffers.emplace_back(handle, std::move(buffer));
  if (rawBuffers.size() > kRawBufferLimit) rawBuffers.pop_front();
}

// Foreground and window facts.

HWND Desktop::getForegroundWindow() {
  if (link_) return link_->call<&Desktop::getForegroundWindow>();
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetForegroundWindow")) return kNoWindow;
  return s_->foreground;
}

Result<void> Desktop::setForegroundWindow(HWND hwnd) {
  if (link_) return link_->call<&Desktop::setForegroundWindow>(hwnd);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetForegroundWindow")) return *err;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() || it->second.messageOnly) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  s_->setForegroundLocked(hwnd);
  return ok();
}

WindowThreadProcess Desktop::getWindowThreadProcessId(HWND hwnd) {
  if (link_) return link_->call<&Desktop::getWindowThreadProcessId>(hwnd);
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetWindowThreadProcessId")) return {};
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return {};
  return WindowThreadProcess{it->second.thread, it->second.process};
}

HKL Desktop::getKeyboardLayout(DWORD threadId) {
  if (link_) return link_->call<&Desktop::getKeyboardLayout>(threadId);
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetKeyboardLayout")) return HKL{0};
  if (threadId == 0) return s_->current(*this).layout;
  SimThread* t = s_->thread(threadId);
  return t == nullptr ? HKL{0} : t->layout;
}

HWND Desktop::windowFromPoint(POINT p) {
  if (link_) return link_->call<&Desktop::windowFromPoint>(p);
  std::lock_guard lock(s_->mu);
  if (s_->failure("WindowFromPoint")) return kNoWindow;
  return s_->topLevelAt(p);
}

DWORD Desktop::getCurrentProcessId() {
  std::lock_guard lock(s_->mu);
  return s_->processId;
}

Result<std::u16string> Desktop::queryFullProcessImageName(DWORD processId) {
  if (link_) return link_->call<&Desktop::queryFullProcessImageName>(processId);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("QueryFullProcessImageNameW")) return *err;
  auto it = s_->processes.find(processId);
  if (it == s_->processes.end()) return systemError(ERROR_INVALID_PARAMETER);
  return it->second;
}

Result<void> Desktop::setPriorityClass(DWORD priorityClass) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetPriorityClass")) return *err;
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
      s_->priorityClass = priorityClass;
      return ok();
    default:
      return systemError(ERROR_INVALID_PARAMETER);
  }
}

Result<HWINEVENTHOOK> Desktop::setWinEventHook(DWORD eventMin, DWORD eventMax, HINSTANCE, WINEVENTPROC proc,
                                               DWORD idProcess, DWORD idThread, DWORD flags) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("SetWinEventHook")) return *err;
  if (!proc || eventMin > eventMax) return systemError(ERROR_INVALID_PARAMETER);
  SimThread& t = s_->current(*this);
  t.hasQueue = true;
  HWINEVENTHOOK handle{s_->newHandle()};
  WinEventEntry entry{handle, eventMin, eventMax, std::move(proc), idProcess, idThread, flags, t.id};
  s_->winEventHooks.push_back(entry);
  if (link_) {
    lock.unlock();
    if (auto added = link_->addWinEvent(entry); !added) {
      lock.lock();
      std::erase_if(s_->winEventHooks, [&](const WinEventEntry& h) { return h.handle == handle; });
      return added.error();
    }
  }
  return handle;
}

Result<void> Desktop::unhookWinEvent(HWINEVENTHOOK hook) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("UnhookWinEvent")) return *err;
  if (std::erase_if(s_->winEventHooks, [&](const WinEventEntry& h) { return h.handle == hook; }) == 0) {
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (link_) {
    lock.unlock();
    return link_->removeWinEvent(hook);
  }
  return ok();
}

namespace {

// Applies a ShowWindow command; true when the window was visible before.
bool applyShow(WindowEntry& w, int cmdShow) {
  bool was = w.visible;
  switch (cmdShow) {
    case SW_HIDE: w.visible = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w.visible = true;
      w.minimized = true;
      break;
    default:
      w.visible = true;
      w.minimized = false;
      break;
  }
  return was;
}

}  // namespace

void Desktop::showOwnWindow(HWND hwnd, int cmdShow) {
  std::lock_guard lock(s_->mu);
  auto it = s_->windows.find(hwnd);
  if (it != s_->windows.end() && !it->second.messageOnly) applyShow(it->second, cmdShow);
}

bool Desktop::showWindow(HWND hwnd, int cmdShow) {
  if (link_) {
    const bool was = link_->call<&Desktop::showWindow>(hwnd, cmdShow);
    showOwnWindow(hwnd, cmdShow);
    return was;
  }
  std::lock_guard lock(s_->mu);
  if (s_->failure("ShowWindow")) return false;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() || it->second.messageOnly) return false;
  return applyShow(it->second, cmdShow);
}

bool Desktop::showWindowAsync(HWND hwnd, int cmdShow) {
  if (link_) {
    const bool shown = link_->call<&Desktop::showWindowAsync>(hwnd, cmdShow);
    if (shown) showOwnWindow(hwnd, cmdShow);
    return shown;
  }
  std::lock_guard lock(s_->mu);
  if (s_->failure("ShowWindowAsync")) return false;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() || it->second.messageOnly) return false;
  applyShow(it->second, cmdShow);
  return true;
}

bool Desktop::isIconic(HWND hwnd) {
  if (link_) return link_->call<&Desktop::isIconic>(hwnd);
  std::lock_guard lock(s_->mu);
  if (s_->failure("IsIconic")) return false;
  auto it = s_->windows.find(hwnd);
  return it != s_->windows.end() && it->second.minimized;
}

bool Desktop::isWindowVisible(HWND hwnd) {
  if (link_) return link_->call<&Desktop::isWindowVisible>(hwnd);
  std::lock_guard lock(s_->mu);
  if (s_->failure("IsWindowVisible")) return false;
  auto it = s_->windows.find(hwnd);
  return it != s_->windows.end() && it->second.visible;
}

Result<void> Desktop::setLayeredWindowAttributes(HWND hwnd, DWORD colorKey, uint8_t alpha, DWORD flags) {
  if (link_) return link_->call<&Desktop::setLayeredWindowAttributes>(hwnd, colorKey, alpha, flags);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetLayeredWindowAttributes")) return *err;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  if (!(it->second.exStyle & WS_EX_LAYERED)) return systemError(ERROR_INVALID_PARAMETER);
  if (flags & LWA_ALPHA) it->second.alpha = alpha;
  return ok();
}

Result<std::u16string> Desktop::getClassName(HWND hwnd) {
  if (link_) return link_->call<&Desktop::getClassName>(hwnd);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetClassNameW")) return *err;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  return it->second.className;
}

Result<HWND> Desktop::getParent(HWND hwnd) {
  if (link_) return link_->call<&Desktop::getParent>(hwnd);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetParent")) return *err;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  // Windows answers the parent of a child and the owner of a pop-up, and none for an
  // overlapped window even when it has an owner.
  const WindowEntry& w = it->second;
  if ((w.style & (WS_CHILD | WS_POPUP)) == 0 || !s_->windows.contains(w.parent)) return kNoWindow;
  return w.parent;
}

Result<void> Desktop::getGUIThreadInfo(DWORD threadId, GUITHREADINFO& info) {
  if (link_) return link_->call<&Desktop::getGUIThreadInfo>(threadId, info);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetGUIThreadInfo")) return *err;
  if (info.cbSize != kGuiThreadInfoSize) return systemError(ERROR_INVALID_PARAMETER);
  info = GUITHREADINFO();
  info.cbSize = kGuiThreadInfoSize;
  if (threadId == 0) {
    auto fg = s_->windows.find(s_->foreground);
    if (fg == s_->windows.end()) return ok();
    threadId = fg->second.thread;
  }
  const SimThread* t = s_->thread(threadId);
  if (t == nullptr) return systemError(ERROR_INVALID_PARAMETER);
  info.flags = t->guiFlags;
  info.hwndActive = t->active;
  info.hwndFocus = t->focus;
  return ok();
}

Result<std::u16string> Desktop::getWindowsDirectory() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetWindowsDirectoryW")) return *err;
  return s_->windowsFolder;
}

Result<int> Desktop::shQueryUserNotificationState() {
  if (link_) return link_->call<&Desktop::shQueryUserNotificationState>();
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SHQueryUserNotificationState")) return *err;
  return s_->notificationState;
}

}  // namespace vrel::win
