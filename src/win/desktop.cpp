// The simulated desktop: its life, failure injection, threads and queues, hooks and cursor
// hiding. Windows, Raw Input registration and the foreground are in desktop_windows.cpp,
// input processing in desktop_input.cpp.
#include "win/desktop.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "base/process.h"
#include "base/utf16.h"
#include "unicode/unicode.h"
#include "win/constants.h"
#include "win/box_log.h"
#include "win/control_endpoint.h"
#include "win/desktop_link.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/monitors.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

constexpr auto kCalls = std::to_array<std::string_view>({
    "GetModuleHandleW", "GetMessageW", "PeekMessageW", "PostThreadMessageW", "PostMessageW", "RegisterWindowMessageW",
    "SetWindowsHookExW", "UnhookWindowsHookEx", "RegisterClassExW", "UnregisterClassW", "CreateWindowExW",
    "DestroyWindow", "RegisterRawInputDevices", "GetRawInputData", "SendInput", "GetCursorPos", "SetCursorPos",
    "GetAsyncKeyState", "GetSystemMetrics", "SystemParametersInfoW", "SetProcessDpiAwarenessContext",
    "SetProcessDPIAware", "MapVirtualKeyExW", "ToUnicodeEx", "GetKeyNameTextW", "MagInitialize", "MagUninitialize", "MagShowSystemCursor",
    "GetForegroundWindow", "SetForegroundWindow", "GetWindowThreadProcessId", "GetKeyboardLayout",
    "WindowFromPoint", "QueryFullProcessImageNameW", "SetPriorityClass", "SetWinEventHook", "UnhookWinEvent", "ShowWindow",
    "ShowWindowAsync", "IsIconic", "IsWindowVisible", "SetLayeredWindowAttributes", "GetClassNameW", "GetParent",
    "GetGUIThreadInfo", "GetWindowsDirectoryW", "SHQueryUserNotificationState", "DragQueryFileW", "DoDragDrop",
    "OleInitialize", "RegisterDragDrop", "RevokeDragDrop",
    "OpenClipboard", "CloseClipboard", "EmptyClipboard", "SetClipboardData", "GetClipboardData",
    "IsClipboardFormatAvailable", "EnumClipboardFormats", "CountClipboardFormats", "GetClipboardSequenceNumber",
    "RegisterClipboardFormatW", "GetClipboardFormatNameW", "GetClipboardOwner", "GlobalAlloc", "GlobalLock",
    "GlobalUnlock", "GlobalSize", "GlobalFree", "RegisterHotKey", "UnregisterHotKey", "SetWindowPos", "MoveWindow",
    "BeginDeferWindowPos", "DeferWindowPos", "EndDeferWindowPos", "ShowScrollBar", "SetTimer", "DialogBoxIndirectParamW",
    "MessageBoxW", "GetMonitorInfoW", "GetDpiForWindow", "GetDpiForMonitor", "GetSystemMetricsForDpi",
    "SetCurrentProcessExplicitAppUserModelID", "CreatePopupMenu", "AppendMenuW", "TrackPopupMenu", "GetOpenFileNameW",
    "Shell_NotifyIconW", "ShellExecuteW",
    "GetDC", "CreateCompatibleDC", "CreateCompatibleBitmap", "CreateSolidBrush", "CreatePen", "CreateFontW", "SaveDC",
    "GetTextMetricsW", "LoadImageW", "CreateIconFromResourceEx"});

std::u16string runningImage() {
  auto path = executablePath();
  return path ? utf16::fromUtf8(*path) : u"";
}

bool matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (m.message == WM_QUIT) return true;
  if (hwnd != kNoWindow && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

// Tells each desktop a thread has used when the thread ends, so its hooks and windows go.
struct ThreadExitNotifier {
  std::vector<std::pair<std::weak_ptr<Desktop>, DWORD>> entries;
  ~ThreadExitNotifier() {
    for (auto& [desktop, id] : entries) {
      if (auto d = desktop.lock()) d->threadEnded(id);
    }
  }
};

namespace {
thread_local ThreadExitNotifier tExit;
thread_local const ActingThread* tActing = nullptr;
}  // namespace

ActAs::ActAs(const ActingThread& acting) : previous_(std::exchange(tActing, &acting)) {}
ActAs::~ActAs() { tActing = previous_; }

// DesktopState helpers.

DWORD DesktopState::time() const {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start).count());
}

SimThread& DesktopState::current(Desktop& desktop) {
  if (tActing != nullptr) {
    SimThread& t = threads[tActing->thread];
    t.id = tActing->thread;
    t.remote = tActing->remote;
    t.process = tActing->process;
    return t;
  }
  auto os = std::this_thread::get_id();
  if (auto it = osThreads.find(os); it != osThreads.end()) return threads.at(it->second);
  DWORD id = nextThreadId;
  nextThreadId += 4;
  osThreads[os] = id;
  SimThread& t = threads[id];
  t.id = id;
  t.os = os;
  t.process = processId;
  tExit.entries.emplace_back(desktop.weak_from_this(), id);
  return t;
}

SimThread* DesktopState::thread(DWORD id) {
  auto it = threads.find(id);
  return it == threads.end() ? nullptr : &it->second;
}

std::optional<Error> DesktopState::failure(std::string_view call) {
  auto it = failures.find(call);
  if (it == failures.end()) return std::nullopt;
  Error err = systemError(it->second.code);
  if (it->second.remaining > 0 && --it->second.remaining == 0) failures.erase(it);
  return err;
}

RECT DesktopState::virtualScreen() const {
  RECT r = monitors.front();
  for (const RECT& m : monitors) {
    r.left = std::min(r.left, m.left);
    r.top = std::min(r.top, m.top);
    r.right = std::max(r.right, m.right);
    r.bottom = std::max(r.bottom, m.bottom);
  }
  return r;
}

void DesktopState::completeMonitors() {
  for (size_t i = workAreas.size(); i < monitors.size(); ++i) workAreas.push_back(monitors[i]);
  workAreas.resize(monitors.size());
  dpis.resize(monitors.size(), kDefaultDpi);
}

int DesktopState::monitorOf(const RECT& r, DWORD flags) const { return monitorIndexIn(monitors, r, flags); }

int monitorIndexIn(const std::vector<RECT>& monitors, const RECT& r, DWORD flags) {
  int best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i];
    int64_t w = std::min(r.right, m.right) - std::max(r.left, m.left);
    int64_t h = std::min(r.bottom, m.bottom) - std::max(r.top, m.top);
    // A point is a rectangle of one pixel.
    if (r.right == r.left && r.bottom == r.top) {
      w = (r.left >= m.left && r.left < m.right) ? 1 : 0;
      h = (r.top >= m.top && r.top < m.bottom) ? 1 : 0;
    }
    if (w > 0 && h > 0 && w * h > bestArea) {
      best = static_cast<int>(i);
      bestArea = w * h;
    }
  }
  if (best >= 0 || flags == MONITOR_DEFAULTTONULL) return best;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return 0;
  int64_t nearest = INT64_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i];
    int64_t dx = std::max<int64_t>({m.left - r.right, 0, r.left - (m.right - 1)});
    int64_t dy = std::max<int64_t>({m.top - r.bottom, 0, r.top - (m.bottom - 1)});
    if (dx * dx + dy * dy < nearest) {
      nearest = dx * dx + dy * dy;
      best = static_cast<int>(i);
    }
  }
  return best;
}

POINT DesktopState::clampToScreen(int64_t x, int64_t y) const {
  RECT r = virtualScreen();
  return POINT{static_cast<int32_t>(std::clamp<int64_t>(x, r.left, r.right - 1)),
               static_cast<int32_t>(std::clamp<int64_t>(y, r.top, r.bottom - 1))};
}

uint64_t DesktopState::newHandle() {
  uint64_t h = nextHandle;
  nextHandle += 2;
  return h;
}

ATOM DesktopState::atomFor(std::u16string_view name) {
  // The atom table compares names without regard to letter case.
  std::u16string key(name);
  for (char16_t& c : key) c = static_cast<char16_t>(unicode::simpleLower(c));
  if (auto it = atoms.find(key); it != atoms.end()) return it->second;
  if (nextAtom == 0) return 0;  // wrapped past 0xFFFF: the table is full
  ATOM atom = nextAtom++;
  atoms.emplace(std::move(key), atom);
  atomNames.emplace(atom, std::u16string(name));
  return atom;
}

Result<UINT> DesktopState::registerName(std::u16string_view name) {
  // Atom names are at most 255 characters long.
  constexpr size_t kMaxAtomName = 255;
  if (name.empty()) return systemError(ERROR_INVALID_NAME);
  if (name.size() > kMaxAtomName) return systemError(ERROR_INVALID_PARAMETER);
  ATOM atom = atomFor(name);
  if (atom == 0) return systemError(ERROR_NOT_ENOUGH_MEMORY);
  return UINT{atom};
}

DWORD DesktopState::newForeignThread() {
  DWORD id = nextThreadId;
  nextThreadId += 4;
  SimThread& t = threads[id];
  t.id = id;
  t.foreign = true;
  return id;
}

bool DesktopState::serveCalls(std::unique_lock<std::mutex>& lock, DWORD id) {
  bool ran = false;
  while (true) {
    SimThread* t = thread(id);
    if (t == nullptr) return ran;
    if (!t->hasCallsToServe()) return ran;
    t->idle = false;  // busy with what it runs outside the lock until it is done, not only once it is taken
    if (!t->sent.empty()) {
      std::shared_ptr<SentMessage> message = t->sent.front();
      t->sent.pop_front();
      lock.unlock();
      LRESULT result = 0;
      if (message->task) {
        message->task();
      } else if (runSent) {
        result = runSent(message->hwnd, message->message, message->wParam, message->lParam);
      }
      lock.lock();
      message->result = result;
      message->done = true;
      wakeThread(message->sender);
      ran = true;
      continue;
    }
    if (t->calls.empty()) {
      std::function<void()> event = std::move(t->winEvents.front());
      t->winEvents.pop_front();
      lock.unlock();
      event();
      lock.lock();
      ran = true;
      continue;
    }
    std::shared_ptr<HookCall> call = t->calls.front();
    t->calls.pop_front();
    bool installed = std::any_of(hooks.begin(), hooks.end(), [&](const HookEntry& h) { return h.handle == call->hook; });
    LRESULT result = 0;
    if (installed) {
      lock.unlock();
      result = call->isMouse ? call->proc(HC_ACTION, call->message, reinterpret_cast<LPARAM>(&call->mouse))
                             : call->proc(HC_ACTION, call->message, reinterpret_cast<LPARAM>(&call->key));
      lock.lock();
    }
    call->result = result;
    call->done = true;
    ran = true;
    if (link != nullptr && call->id != 0) link->answerHook(id, call->id, result);
    hookCv.notify_all();
  }
}

void DesktopState::waitProcessed(std::unique_lock<std::mutex>& lock, uint64_t seq, std::optional<DWORD> caller) {
  while (processedSeq < seq && !stopping) {
    if (!caller) {
      processedCv.wait(lock);
      continue;
    }
    // A simulated thread may be handed hook calls, or input its hooks alone see, meanwhile: it
    // waits where those wake it.
    if (serveCalls(lock, *caller) || takeInput(lock, *caller)) continue;
    SimThread& t = *thread(*caller);
    t.awaitingProcessed = true;
    ++threadsAwaitingProcessed;
    t.wake->wait(lock);
    t.awaitingProcessed = false;
    --threadsAwaitingProcessed;
  }
}

void DesktopState::announceProcessed() {
  processedCv.notify_all();
  if (threadsAwaitingProcessed == 0) return;
  for (auto& [id, t] : threads) {
    if (t.awaitingProcessed) t.wake->notify_one();
  }
}

void DesktopState::wakeThread(DWORD id) {
  if (SimThread* t = thread(id)) t->wake->notify_one();
}

void DesktopState::wakeAll() {
  inputCv.notify_all();
  hookCv.notify_all();
  processedCv.notify_all();
  idleCv.notify_all();
  for (auto& [id, t] : threads) t.wake->notify_one();
}

void DesktopState::postLocked(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SimThread* t = thread(threadId);
  if (t == nullptr) return;
  MSG m{hwnd, message, wParam, lParam, time(), cursor};
  if (t->remote != nullptr) {
    t->remote->post(threadId, m);
  } else {
    t->queue.push_back(m);
  }
  keepRecent(posted, PostedMessage{threadId, hwnd, message, wParam, lParam});
  t->wake->notify_one();
}

HKL DesktopState::foregroundLayout() {
  auto w = windows.find(foreground);
  if (w == windows.end()) return kLayoutUnitedStates;
  SimThread* t = thread(w->second.thread);
  return t == nullptr ? kLayoutUnitedStates : t->layout;
}

HWND DesktopState::topLevelOf(HWND hwnd) {
  auto it = windows.find(hwnd);
  while (it != windows.end() && (it->second.style & WS_CHILD) && windows.contains(it->second.parent)) {
    hwnd = it->second.parent;
    it = windows.find(hwnd);
  }
  return hwnd;
}

void DesktopState::focusLocked(HWND hwnd) {
  SimThread* t = thread(windows.at(hwnd).thread);
  if (t == nullptr) return;
  t->active = topLevelOf(hwnd);
  t->focus = hwnd;
}

void DesktopState::setForegroundLocked(HWND hwnd) {
  if (hwnd != kNoWindow) {
    std::erase(zOrder, hwnd);
    zOrder.push_back(hwnd);
  }
  if (foreground == hwnd) return;
  foreground = hwnd;
  if (hwnd == kNoWindow) return;
  const WindowEntry& w = windows.at(hwnd);
  // Activation keeps the thread's focus when it lies inside the window, as a window that
  // restores its focused control does; else the window itself takes the focus.
  if (SimThread* t = thread(w.thread)) {
    if (topLevelOf(t->focus) == topLevelOf(hwnd)) {
      t->active = topLevelOf(hwnd);
    } else {
      focusLocked(hwnd);
    }
  }
  raiseWinEventLocked(EVENT_SYSTEM_FOREGROUND, hwnd);
}

void DesktopState::raiseWinEventLocked(DWORD event, HWND hwnd) {
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  const WindowEntry& w = it->second;
  for (const WinEventEntry& h : winEventHooks) {
    if (event < h.eventMin || event > h.eventMax) continue;
    if ((h.process != 0 && h.process != w.process) || (h.thread != 0 && h.thread != w.thread)) continue;
    if ((h.flags & WINEVENT_SKIPOWNPROCESS) && w.process == processId) continue;
    if ((h.flags & WINEVENT_SKIPOWNTHREAD) && w.thread == h.owner) continue;
    SimThread* owner = thread(h.owner);
    if (owner == nullptr) continue;
    if (owner->remote != nullptr) {
      owner->remote->winEvent(owner->id, h.handle, event, hwnd, w.thread, time());
      continue;
    }
    owner->winEvents.push_back([proc = h.proc, handle = h.handle, event, hwnd, eventThread = w.thread, when = time()] {
      proc(handle, event, hwnd, OBJID_WINDOW, CHILDID_SELF, eventThread, when);
    });
    owner->wake->notify_one();
  }
}

void DesktopState::removeWindowLocked(HWND hwnd) {
  std::vector<HWND> children;
  for (const auto& [h, w] : windows) {
    if (w.parent == hwnd) children.push_back(h);
  }
  for (HWND child : children) removeWindowLocked(child);
  windows.erase(hwnd);
  for (auto& [id, t] : threads) {
    if (t.active == hwnd) t.active = kNoWindow;
    if (t.focus == hwnd) t.focus = kNoWindow;
  }
  // The clipboard keeps its content; it only loses the window, as on Windows.
  if (clipboard.owner == hwnd) clipboard.owner = kNoWindow;
  if (clipboard.openWindow == hwnd) clipboard.openWindow = kNoWindow;
  std::erase(zOrder, hwnd);
  if (foreground == hwnd) {
    foreground = kNoWindow;
    setForegroundLocked(zOrder.empty() ? kNoWindow : zOrder.back());
  }
  std::erase_if(raw, [&](const auto& r) { return r.second.target == hwnd; });
  // Destroying a window frees the hot keys registered for it, as on Windows.
  std::erase_if(hotKeys, [&](const HotKeyEntry& k) { return k.hwnd == hwnd; });
}

void DesktopState::endThreadLocked(DWORD id) {
  SimThread* t = thread(id);
  if (t == nullptr) return;
  std::erase_if(hooks, [&](const HookEntry& h) { return h.thread == id; });
  std::erase_if(winEventHooks, [&](const WinEventEntry& h) { return h.owner == id; });
  std::erase_if(hotKeys, [&](const HotKeyEntry& k) { return k.thread == id; });
  for (auto& call : t->calls) call->done = true;
  if (inputTaker == id) inputTaker = 0;
  for (auto& message : t->sent) {
    message->done = true;
    wakeThread(message->sender);
  }
  if (capture != kNoWindow && windows.contains(capture) && windows.at(capture).thread == id) capture = kNoWindow;
  std::vector<HWND> owned;
  for (auto& [h, w] : windows) {
    if (w.thread == id) owned.push_back(h);
  }
  for (HWND h : owned) {
    if (windows.contains(h)) removeWindowLocked(h);
  }
  releaseClipboardOf(id);
  if (magThread == id) {
    magThread = 0;
    cursorHidden = false;
  }
  if (t->remote == nullptr) osThreads.erase(t->os);
  threads.erase(id);
  hookCv.notify_all();  // its hook calls count as answered
  idleCv.notify_all();  // an ended thread counts as idle
}

// Desktop.

Desktop::Desktop(DesktopOptions options) : s_(std::make_unique<DesktopState>()) {
  if (options.monitors.empty()) throw std::invalid_argument("a desktop needs a monitor");
  s_->monitors = std::move(options.monitors);
  s_->workAreas = std::move(options.workAreas);
  s_->dpis = std::move(options.dpis);
  s_->completeMonitors();
  s_->mouseSpeed = options.mouseSpeed;
  s_->hookTimeout = options.hookTimeout;
  s_->processId = options.processId != 0 ? options.processId : static_cast<DWORD>(::getpid());
  s_->processes[s_->processId] = options.imageName.empty() ? runningImage() : options.imageName;
  s_->windowsFolder = std::move(options.windowsFolder);
  s_->memoryLimit = options.globalMemoryLimit;
  s_->clock = options.clock;
  s_->start = s_->clock->now();
  s_->runSent = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return callWindow(h, m, w, l); };
  registerSystemClasses();
  RECT primary = s_->monitors.front();
  s_->cursor = POINT{(primary.left + primary.right) / 2, (primary.top + primary.bottom) / 2};
  driver_ = std::make_unique<Driver>(*this);
}

std::shared_ptr<Desktop> Desktop::create(DesktopOptions options) {
  std::shared_ptr<Desktop> d(new Desktop(std::move(options)));
  d->s_->inputThread = std::jthread([raw = d.get()](std::stop_token stop) {
    ::pthread_setname_np(::pthread_self(), std::string(kInputThreadName).c_str());
    raw->runInput(stop);
  });
  return d;
}

Desktop& Desktop::processDefault() {
  // Never destroyed: threads of the program may use it until the process ends.
  static auto* holder = [] {
    auto* made = new std::shared_ptr<Desktop>(create());
    // An attached program's computer is driven through its host's control endpoint.
    if (!attachFromEnvironment(**made)) startControlEndpointFromEnvironment(**made);
    startBoxLogFromEnvironment(**made);
    return made;
  }();
  return **holder;
}

ProgramDesktop& processDesktop() { return Desktop::processDefault(); }

InterfaceDesktop& processInterfaceDesktop() { return Desktop::processDefault(); }

std::weak_ptr<const void> Desktop::lifetime() { return weak_from_this(); }

Desktop::~Desktop() {
  {
    std::lock_guard lock(s_->mu);
    s_->stopping = true;
    s_->wakeAll();
  }
  s_->inputThread.request_stop();
  if (s_->inputThread.joinable()) s_->inputThread.join();
  if (s_->personDrag.joinable()) s_->personDrag.join();  // it ends once it sees the desktop stop
}

void Desktop::failCall(std::string_view call, uint32_t code, int times) {
  if (std::find(kCalls.begin(), kCalls.end(), call) == kCalls.end()) {
    throw std::invalid_argument("no simulated call " + std::string(call));
  }
  if (!knownErrorCode(code)) throw std::invalid_argument("unknown Windows error code " + std::to_string(code));
  std::lock_guard lock(s_->mu);
  s_->failures[std::string(call)] = FailRule{code, std::max(times, 0)};
}

void Desktop::clearFailures() {
  std::lock_guard lock(s_->mu);
  s_->failures.clear();
}

Driver& Desktop::driver() { return *driver_; }

Result<void> Desktop::attachToHost(const std::string& folder) {
  if (link_) return Error("the desktop is attached already");
  link_ = TRY(DesktopLink::connect(*this, *s_, folder));
  std::lock_guard lock(s_->mu);
  s_->link = link_.get();
  s_->hostFolder = folder;
  return ok();
}

void Desktop::threadEnded(DWORD id) {
  {
    std::lock_guard lock(s_->mu);
    s_->endThreadLocked(id);
  }
  if (link_) link_->threadEnded(id);
}

// Messages.

DWORD Desktop::getCurrentThreadId() {
  std::lock_guard lock(s_->mu);
  return s_->current(*this).id;
}

Result<HINSTANCE> Desktop::getModuleHandle() {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetModuleHandleW")) return *err;
  return s_->module;
}

Result<bool> Desktop::getMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("GetMessageW")) return *err;
  if (hwnd != kNoWindow && !s_->windows.contains(hwnd)) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  DWORD id = s_->current(*this).id;
  s_->thread(id)->hasQueue = true;
  while (true) {
    if (s_->serveCalls(lock, id)) continue;
    if (takeQueued(lock, id, msg, hwnd, filterMin, filterMax, true)) return msg.message != WM_QUIT;
    SimThread& t = *s_->thread(id);
    // Input that the thread ran inside takeQueued (a resize by the frame) may have raised
    // WinEvents or calls for it; it runs them before it waits.
    if (t.hasCallsToServe()) continue;
    if (t.quitRequested) {
      t.quitRequested = false;
      t.idle = false;
      msg = MSG{kNoWindow, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0, s_->time(), s_->cursor};
      return false;
    }
    if (takeSynthesized(msg, hwnd)) {
      t.idle = false;
      return true;
    }
    if (s_->takeInput(lock, id)) continue;
    if (!t.idle) {
      t.idle = true;
      s_->idleCv.notify_all();
      if (link_) link_->threadIdle(id);
    }
    t.inGetMessage = true;
    t.wake->wait(lock);
    if (SimThread* woken = s_->thread(id)) woken->inGetMessage = false;
  }
}

bool Desktop::peekMessage(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  std::unique_lock lock(s_->mu);
  if (s_->failure("PeekMessageW")) return false;
  DWORD id = s_->current(*this).id;
  s_->thread(id)->hasQueue = true;
  s_->serveCalls(lock, id);
  if (takeQueued(lock, id, msg, hwnd, filterMin, filterMax, removeMsg & PM_REMOVE)) return true;
  SimThread& t = *s_->thread(id);
  if (t.quitRequested) {
    msg = MSG{kNoWindow, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0, s_->time(), s_->cursor};
    if (removeMsg & PM_REMOVE) t.quitRequested = false;
    return true;
  }
  return (removeMsg & PM_REMOVE) && takeSynthesized(msg, hwnd);
}

bool Desktop::takeQueued(std::unique_lock<std::mutex>& lock, DWORD id, MSG& msg, HWND hwnd, UINT filterMin,
                         UINT filterMax, bool remove) {
  while (true) {
    SimThread& t = *s_->thread(id);
    auto it = std::find_if(t.queue.begin(), t.queue.end(), [&](const MSG& m) { return matches(m, hwnd, filterMin, filterMax); });
    if (it == t.queue.end()) return false;
    msg = *it;
    if (!remove) return true;
    t.queue.erase(it);
    t.idle = false;  // busy with it, also while its input is resolved outside the lock
    if (msg.lPrivate == 0) return true;
    lock.unlock();
    bool taken = resolveInput(msg);
    lock.lock();
    if (taken) return true;
  }
}

LRESULT Desktop::dispatchMessage(const MSG& msg) {
  if (msg.hwnd == kNoWindow || !isWindow(msg.hwnd)) return 0;
  LRESULT result = callWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  if (msg.message == WM_PAINT) paintDispatched(msg);
  return result;
}

Result<void> Desktop::postThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("PostThreadMessageW")) return *err;
  SimThread* t = s_->thread(threadId);
  if (t == nullptr || (!t->hasQueue && !t->foreign)) return systemError(ERROR_INVALID_THREAD_ID);
  s_->postLocked(threadId, kNoWindow, msg, wParam, lParam);
  return ok();
}

Result<void> Desktop::postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("PostMessageW")) return *err;
  auto it = s_->windows.find(hwnd);
  if (it == s_->windows.end() && link_) {
    lock.unlock();
    return link_->postMessage(hwnd, msg, wParam, lParam);  // a window of another program
  }
  if (it == s_->windows.end()) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  s_->postLocked(it->second.thread, hwnd, msg, wParam, lParam);
  return ok();
}

Result<UINT> Desktop::registerWindowMessage(std::u16string_view name) {
  // One table for the whole computer: the host's.
  if (link_) return link_->call<&Desktop::registerWindowMessage>(name);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegisterWindowMessageW")) return *err;
  return s_->registerName(name);
}

void Desktop::postQuitMessage(int exitCode) {
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  t.hasQueue = true;
  t.quitRequested = true;
  t.quitCode = exitCode;
}

// Hooks.

Result<HHOOK> Desktop::setWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("SetWindowsHookExW")) return *err;
  if (idHook != WH_MOUSE_LL && idHook != WH_KEYBOARD_LL) return systemError(ERROR_INVALID_HOOK_FILTER);
  if (threadId != 0) return systemError(ERROR_GLOBAL_ONLY_HOOK);
  if (!proc) return systemError(ERROR_INVALID_PARAMETER);
  SimThread& t = s_->current(*this);
  t.hasQueue = true;
  HHOOK handle{s_->newHandle()};
  s_->hooks.push_back(HookEntry{handle, idHook, std::move(proc), t.id});
  if (link_) {
    lock.unlock();
    // The host keeps the order of every program's hooks; the procedure stays here.
    if (auto added = link_->addHook(handle, idHook); !added) {
      lock.lock();
      std::erase_if(s_->hooks, [&](const HookEntry& h) { return h.handle == handle; });
      return added.error();
    }
  }
  return handle;
}

Result<void> Desktop::unhookWindowsHookEx(HHOOK hook) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failure("UnhookWindowsHookEx")) return *err;
  if (std::erase_if(s_->hooks, [&](const HookEntry& h) { return h.handle == hook; }) == 0) {
    return systemError(ERROR_INVALID_HOOK_HANDLE);
  }
  if (link_) {
    lock.unlock();
    return link_->removeHook(hook);
  }
  return ok();
}

LRESULT Desktop::callNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// Cursor hiding.

Result<void> Desktop::magInitialize() {
  if (link_) return link_->call<&Desktop::magInitialize>();
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("MagInitialize")) return *err;
  DWORD id = s_->current(*this).id;
  if (s_->magThread != 0 && s_->magThread != id) return systemError(ERROR_INVALID_OPERATION);
  s_->magThread = id;
  return ok();
}

Result<void> Desktop::magUninitialize() {
  if (link_) return link_->call<&Desktop::magUninitialize>();
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("MagUninitialize")) return *err;
  if (s_->magThread == 0 || s_->magThread != s_->current(*this).id) return systemError(ERROR_INVALID_OPERATION);
  s_->magThread = 0;
  s_->cursorHidden = false;
  return ok();
}

Result<void> Desktop::magShowSystemCursor(bool show) {
  if (link_) return link_->call<&Desktop::magShowSystemCursor>(show);
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("MagShowSystemCursor")) return *err;
  if (s_->magThread == 0 || s_->magThread != s_->current(*this).id) return systemError(ERROR_INVALID_OPERATION);
  s_->cursorHidden = !show;
  return ok();
}

}  // namespace vrel::win
