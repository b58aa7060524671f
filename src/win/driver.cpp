#include "win/driver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/keyboard_layout.h"
#include "win/window_constants.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

INPUT mouseInput(DWORD flags, int32_t dx = 0, int32_t dy = 0, DWORD data = 0) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi = MOUSEINPUT{dx, dy, data, flags, 0, 0};
  return in;
}

std::optional<DWORD> callerThread(DesktopState& s) {
  auto it = s.osThreads.find(std::this_thread::get_id());
  if (it == s.osThreads.end()) return std::nullopt;
  return it->second;
}

int32_t normalized(int32_t value, int32_t origin, int32_t length) {
  if (length <= 1) return 0;
  return static_cast<int32_t>(std::llround(static_cast<double>(value - origin) * 65535.0 / (length - 1)));
}

}  // namespace

Result<void> Driver::physical(const INPUT& input) {
  DesktopState& s = *d_.s_;
  std::unique_lock lock(s.mu);
  const PendingInput pending{input, false, ++s.queuedSeq, std::nullopt};
  const std::optional<DWORD> caller = callerThread(s);
  // The person's input runs on this thread when the system has nothing else to run, as its own
  // input thread would run it; a simulated thread may be asked to run a hook meanwhile, so its
  // input is left to the input thread.
  if (caller || !s.runAtOnce(lock, pending)) {
    s.inputQueue.push_back(pending);
    s.inputCv.notify_one();
  }
  s.waitProcessed(lock, pending.seq, caller);
  auto faults = s.faultsBySeq.extract(pending.seq);
  if (faults.empty()) return ok();
  return Error(fmt::format("{}", fmt::join(faults.mapped(), "; ")));
}

Result<void> Driver::moveBy(int dx, int dy) { return physical(mouseInput(MOUSEEVENTF_MOVE, dx, dy)); }

void Driver::deviceMoveBy(int dx, int dy) {
  const INPUT input = mouseInput(MOUSEEVENTF_MOVE, dx, dy);
  DesktopState& s = *d_.s_;
  DesktopState::InputWake wake;
  {
    std::lock_guard lock(s.mu);
    s.inputQueue.push_back(PendingInput{input, false, ++s.queuedSeq, std::nullopt});
    wake = s.inputRunnerWake();
  }
  wake.notify();
}

Result<void> Driver::moveTo(int x, int y) {
  RECT v;
  {
    std::lock_guard lock(d_.s_->mu);
    v = d_.s_->virtualScreen();
  }
  return physical(mouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                             normalized(x, v.left, v.right - v.left), normalized(y, v.top, v.bottom - v.top)));
}

Result<void> Driver::button(MouseButton b, bool down) {
  switch (b) {
    case MouseButton::kLeft: return physical(mouseInput(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP));
    case MouseButton::kRight: return physical(mouseInput(down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP));
    case MouseButton::kMiddle: return physical(mouseInput(down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP));
    case MouseButton::kX1:
    case MouseButton::kX2:
      return physical(mouseInput(down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, 0, 0,
                                 b == MouseButton::kX1 ? XBUTTON1 : XBUTTON2));
  }
  return Error("unknown mouse button");
}

Result<void> Driver::click(MouseButton b) {
  TRY(button(b, true));
  return button(b, false);
}

Result<void> Driver::wheel(int delta) {
  return physical(mouseInput(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta)));
}

Result<void> Driver::hwheel(int delta) {
  return physical(mouseInput(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<DWORD>(delta)));
}

Result<void> Driver::key(uint16_t scan, bool extended, bool down) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki = KEYBDINPUT{0, scan, KEYEVENTF_SCANCODE | (extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (down ? 0u : KEYEVENTF_KEYUP), 0, 0};
  return physical(in);
}

Result<void> Driver::keyVk(uint8_t vk, bool down) {
  uint16_t scan = layout::vkToScan(vk, true);
  if (scan == 0) return Error(fmt::format("no key for virtual key {:#x}", vk));
  return key(scan & 0xFF, (scan >> 8) == 0xE0, down);
}

Result<void> Driver::typeText(std::string_view text) {
  while (!text.empty()) {
    utf8::Decoded d = utf8::decode(text);
    text.remove_prefix(d.size);
    auto stroke = layout::charToKey(d.rune);
    if (!stroke) return Error(fmt::format("cannot type U+{:04X} on a US keyboard", static_cast<uint32_t>(d.rune)));
    if (stroke->shift) TRY(key(0x2A, false, true));
    TRY(key(stroke->scan, false, true));
    TRY(key(stroke->scan, false, false));
    if (stroke->shift) TRY(key(0x2A, false, false));
  }
  return ok();
}

Result<void> Driver::settle() {
  DesktopState& s = *d_.s_;
  std::unique_lock lock(s.mu);
  s.waitProcessed(lock, s.queuedSeq, callerThread(s));
  std::vector<std::string> faults;
  for (auto& [seq, texts] : s.faultsBySeq) faults.insert(faults.end(), texts.begin(), texts.end());
  s.faultsBySeq.clear();
  if (faults.empty()) return ok();
  return Error(fmt::format("{}", fmt::join(faults, "; ")));
}

Result<void> Driver::waitIdle(DWORD threadId) {
  TRY(settle());
  DesktopState& s = *d_.s_;
  std::unique_lock lock(s.mu);
  if (const SimThread* t = s.thread(threadId); t != nullptr && t->remote != nullptr) {
    // A thread of a program attached to this host: its program tells.
    RemoteProcess* program = t->remote;
    lock.unlock();
    return program->waitIdle(threadId);
  }
  // A sanitizer build on a busy machine can paint for seconds.
  bool idle = s.idleCv.wait_for(lock, std::chrono::seconds(30), [&] {
    const SimThread* t = s.thread(threadId);
    return t == nullptr || t->settled();
  });
  if (!idle) return Error(fmt::format("thread {} did not become idle", threadId));
  return ok();
}

HWND Driver::createWindow(const ForeignWindow& fw) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  HWND h{s.newHandle()};
  auto parent = s.windows.find(fw.parent);
  if (parent != s.windows.end()) {
    WindowEntry w{h, fw.className, fw.title, HINSTANCE{0}, parent->second.thread, parent->second.process, false, fw.visible, fw.rect, {}};
    w.style = WS_CHILD;
    w.parent = fw.parent;
    s.windows[h] = std::move(w);
    return h;
  }
  DWORD threadId = s.newForeignThread();
  s.thread(threadId)->layout = fw.layout;
  s.processes[fw.processId] = fw.imageName;
  s.windows[h] = WindowEntry{h, fw.className, fw.title, HINSTANCE{0}, threadId, fw.processId, false, fw.visible, fw.rect, {}};
  if (fw.acceptsFiles) s.windows[h].exStyle |= WS_EX_ACCEPTFILES;
  s.zOrder.push_back(h);
  return h;
}

Result<void> Driver::setForeground(HWND hwnd) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  auto it = s.windows.find(hwnd);
  if (hwnd != kNoWindow && (it == s.windows.end() || it->second.messageOnly)) {
    return Error(fmt::format("no window {:#x} to bring to the foreground", static_cast<uint64_t>(hwnd)));
  }
  s.setForegroundLocked(hwnd);
  return ok();
}

Result<void> Driver::setFocus(HWND hwnd) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  if (!s.windows.contains(hwnd)) return Error(fmt::format("no window {:#x} to focus", static_cast<uint64_t>(hwnd)));
  s.focusLocked(hwnd);
  return ok();
}

Result<void> Driver::setGuiThreadFlags(HWND hwnd, DWORD flags) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  auto it = s.windows.find(hwnd);
  SimThread* t = it == s.windows.end() ? nullptr : s.thread(it->second.thread);
  if (t == nullptr) return Error(fmt::format("no window {:#x} with a thread", static_cast<uint64_t>(hwnd)));
  t->guiFlags = flags;
  return ok();
}

void Driver::setProcess(DWORD processId, std::u16string imageName) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->processes[processId] = std::move(imageName);
}

void Driver::endProcess(DWORD processId) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  std::vector<HWND> owned;
  for (const auto& [h, w] : s.windows) {
    if (w.process == processId) owned.push_back(h);
  }
  for (HWND h : owned) {
    if (!s.windows.contains(h)) continue;
    s.releaseClipboardOf(s.windows.at(h).thread);
    s.removeWindowLocked(h);
  }
  s.foreignClipboardWindows.erase(processId);
  s.processes.erase(processId);
}

WindowState Driver::windowState(HWND hwnd) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end()) return {};
  const WindowEntry& w = it->second;
  return WindowState{true, w.visible, w.minimized, w.alpha, s.foreground == hwnd, w.className, w.exStyle, w.process};
}

void Driver::setNotificationState(int state) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->notificationState = state;
}

DWORD Driver::priorityClass() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->priorityClass;
}

void Driver::setMinimized(HWND hwnd, bool minimized) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  auto it = s.windows.find(hwnd);
  if (it != s.windows.end()) it->second.minimized = minimized;
}

void Driver::setKeyboardLayout(DWORD threadId, HKL layout) {
  DesktopState& s = *d_.s_;
  std::lock_guard lock(s.mu);
  SimThread* t = s.thread(threadId);
  if (t == nullptr || t->layout == layout) return;
  t->layout = layout;
  t->deadKey = 0;
  if (t->foreign) return;
  // The thread's top-level windows hear of it; DefWindowProc passes it to their children. A
  // thread of an attached program takes the new layout for its own translation as it hears.
  for (const auto& [h, w] : s.windows) {
    if (w.thread != threadId || w.messageOnly || (w.style & WS_CHILD)) continue;
    s.postLocked(threadId, h, WM_INPUTLANGCHANGE, kAnsiCharset, static_cast<LPARAM>(layout));
  }
}

void Driver::setMonitors(std::vector<RECT> monitors) {
  std::vector<MonitorLayout> screens;
  for (const RECT& m : monitors) screens.push_back(MonitorLayout{m, m, 96});
  setScreens(std::move(screens));
}

void Driver::setScreens(std::vector<MonitorLayout> screens) {
  std::lock_guard lock(d_.s_->mu);
  if (screens.empty()) return;
  const std::vector<RECT> before = d_.s_->monitors;
  const std::vector<UINT> dpis = d_.s_->dpis;
  d_.s_->monitors.clear();
  d_.s_->workAreas.clear();
  d_.s_->dpis.clear();
  for (const MonitorLayout& m : screens) {
    d_.s_->monitors.push_back(m.full);
    d_.s_->workAreas.push_back(m.work);
    d_.s_->dpis.push_back(m.dpi);
  }
  d_.s_->cursor = d_.s_->clampToScreen(d_.s_->cursor.x, d_.s_->cursor.y);
  d_.s_->screensChanged(before, dpis);
  d_.s_->metricsChanged();
}

std::u16string Driver::appUserModelId() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->appUserModelId;
}

void Driver::setMouseSpeed(UINT speed) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->mouseSpeed = speed;
  d_.s_->metricsChanged();
}

void Driver::setHookTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->hookTimeout = timeout;
}

void Driver::onInjected(std::function<void(const InjectedRecord&)> sink) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->injectedSink = std::move(sink);
}

void Driver::onBox(std::function<void(const ShownBox&)> sink) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->boxSink = std::move(sink);
}

void Driver::onClipboardClosed(std::function<void()> sink) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->clipboardClosedSink = std::move(sink);
}

std::vector<InjectedRecord> Driver::injected() {
  (void)settle();
  std::lock_guard lock(d_.s_->mu);
  return {d_.s_->injected.begin(), d_.s_->injected.end()};
}

void Driver::clearInjected() {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->injected.clear();
}

POINT Driver::cursorPos() {
  (void)settle();
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->cursor;
}

bool Driver::cursorHidden() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->cursorHidden;
}

bool Driver::keyDown(uint8_t vk) {
  (void)settle();
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->keys[vk];
}

std::vector<HookInfo> Driver::hooks() {
  std::lock_guard lock(d_.s_->mu);
  std::vector<HookInfo> out;
  for (auto it = d_.s_->hooks.rbegin(); it != d_.s_->hooks.rend(); ++it) out.push_back({it->handle, it->type, it->thread});
  return out;
}

std::vector<PostedMessage> Driver::postedMessages() {
  std::lock_guard lock(d_.s_->mu);
  return {d_.s_->posted.begin(), d_.s_->posted.end()};
}

std::vector<SeenInput> Driver::localInput() {
  (void)settle();
  std::lock_guard lock(d_.s_->mu);
  return {d_.s_->seen.begin(), d_.s_->seen.end()};
}

void Driver::clearLocalInput() {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->seen.clear();
}

std::vector<std::string> Driver::hookFaults() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->hookFaults;
}

std::optional<intptr_t> Driver::dpiAwareness() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->dpiAwareness;
}

}  // namespace vrel::win
