// The capture: its hook thread with the low-level mouse hook and the Raw Input window, the
// source queue, and the ways a capture ends.
#include <fmt/core.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "adapter/tags.h"
#include "adapter/windows_mouse.h"
#include "base/format.h"
#include "win/constants.h"

namespace vrel::adapter {

namespace {

inline constexpr std::string_view kAnotherSource = "another Windows mouse source is active";
inline constexpr std::string_view kAlreadyRunning = "Windows mouse source is already running";
inline constexpr std::string_view kNotReady = "Windows low-level mouse hook did not become ready";
inline constexpr std::string_view kNotStopped = "Windows mouse hook did not stop within one second";
inline constexpr std::string_view kOverflow = "Windows mouse event queue overflow; source stopped fail-closed";
inline constexpr std::string_view kAbsoluteDevice = "Périphérique souris Windows absolu ignoré pendant le partage";
inline constexpr win::UINT kMaxRawInputSize = 4096;

void clearGlobalHook(const void* computer, WindowsMouse* owner) {
  std::lock_guard lock(globalHookMu);
  if (globalHook(computer) == owner) globalHook(computer) = nullptr;
}

WindowsMouse* currentGlobalHook(const void* computer) {
  std::lock_guard lock(globalHookMu);
  return globalHook(computer);
}

}  // namespace

Result<std::shared_ptr<EventQueue>> WindowsMouse::StartSource(const Context& ctx, std::string_view edge) {
  if (edge != kAllEdges && !ValidEdge(edge)) return Error(fmt::format("invalid source edge {}", quote(edge)));
  std::unique_lock lock(mu_);
  if (!sourceRunning_ && hookStopped_) {
    lock.unlock();
    if (auto finished = StopSource(); !finished) return wrap(finished.error(), "finish previous Windows capture");
    lock.lock();
  }
  if (sourceRunning_ || hookStopped_) return Error(std::string(kAlreadyRunning));

  sourceRunning_ = true;
  setRemoteActiveLocked(false);
  cs2ReturnUntil_.reset();
  sourceAllEdges_ = edge == kAllEdges;
  sourceEdge_ = sourceAllEdges_ ? "right" : std::string(edge);
  overflowed_ = false;
  crossingRawPending_ = false;
  sourcePressed_.clear();
  sourceKeys_.clear();
  sourceTypingGuard_.Reset();
  calibrationRaw_ = 0;
  calibrationProcessed_ = 0;
  calibrationStarted_ = clock_.now();  // the gain itself carries over from earlier captures
  stepAwaitingCounts_.reset();
  localKeyboardRetained_ = false;
  remoteKeyboardRetained_ = false;
  updateClipboardRouteLocked();
  auto events = std::make_shared<EventQueue>(kSourceQueueCapacity);
  events_ = events;
  moveConsumer_.reset();
  auto ready = std::make_shared<Readiness>(1);
  auto stopped = std::make_shared<StopSignal>(1);
  hookStopped_ = stopped;
  auto retained = std::make_shared<RetentionSignal>(1);
  localRetentionBegan_ = retained;
  if (auto cursor = platform_.input.getCursorPos()) last_ = {cursor->x, cursor->y};
  lock.unlock();

  threads_.launch("mouse_hook", [this, ready, stopped] { hookLoop(ready, stopped); });

  switch (waitFirst({ready.get(), &ctx}, Deadline::after(clock_, 3s), clock_)) {
    case 0: {
      auto report = ready->tryReceive();
      if (report && *report) {
        (void)waitFirst({stopped.get()});
        return **report;
      }
      threads_.launch("keyboard_retention",
                      [this, stopped, retained] { pollLocalKeyboardRetention(stopped, retained); });
      return events;
    }
    case 1:
      (void)StopSource();
      return *ctx.err();
    default:
      (void)StopSource();
      return Error(std::string(kNotReady));
  }
}

void WindowsMouse::hookLoop(const std::shared_ptr<Readiness>& ready, const std::shared_ptr<StopSignal>& stopped) {
  // However the thread ends, the capture is wound up and its waiters are released.
  struct Finish {
    WindowsMouse& mouse;
    const std::shared_ptr<StopSignal>& stopped;
    ~Finish() {
      {
        std::lock_guard lock(mouse.mu_);
        mouse.finishSourceLocked(stopped);
      }
      stopped->close();
    }
  } finish{*this, stopped};
  CS2FocusWindow focus;  // before `finish` ends, its timer is gone
  win::DWORD thread = platform_.messages.getCurrentThreadId();
  win::MSG msg;
  platform_.messages.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_NOREMOVE);

  if (auto installed = installCapture(thread); !installed) {
    (void)ready->trySend(installed.error());
  } else {
    (void)ready->trySend(std::nullopt);
    for (;;) {
      auto got = platform_.messages.getMessage(msg, win::kNoWindow, 0, 0);
      if (!got || !*got) break;
      if (msg.message == wmCS2Focus && msg.hwnd == win::kNoWindow) {
        updateCS2Focus(focus);
        continue;
      }
      if (msg.message == wmFileDragStart && msg.hwnd == win::kNoWindow) {
        runFileDragStart();
        continue;
      }
      platform_.messages.translateMessage(msg);
      platform_.messages.dispatchMessage(msg);
    }
    win::HHOOK hook;
    RawWindow raw;
    {
      std::lock_guard lock(mu_);
      deactivateKeyboardHookLocked();
      hook = hook_;
      raw = raw_;
    }
    (void)platform_.hooks.unhookWindowsHookEx(hook);
    destroyRawInputWindow(raw);
    clearGlobalHook(platform_.computer, this);
    restoreCS2Focus(focus);
  }
}

Result<void> WindowsMouse::installCapture(win::DWORD thread) {
  {
    std::lock_guard lock(globalHookMu);
    WindowsMouse*& owner = globalHook(platform_.computer);
    if (owner != nullptr) return Error(std::string(kAnotherSource));
    owner = this;
  }
  auto raw = createRawInputWindow(thread);
  if (!raw) {
    clearGlobalHook(platform_.computer, this);
    return raw.error();
  }
  Platform platform = platform_;
  auto hook = platform_.hooks.setWindowsHookEx(
      win::WH_MOUSE_LL,
      [platform](int code, win::WPARAM wParam, win::LPARAM lParam) {
        return lowLevelMouseProc(platform, code, wParam, lParam);
      },
      win::HINSTANCE{}, 0);
  if (!hook) {
    destroyRawInputWindow(*raw);
    clearGlobalHook(platform_.computer, this);
    return wrap(hook.error(), "SetWindowsHookExW(WH_MOUSE_LL) failed");
  }
  std::lock_guard lock(mu_);
  hook_ = *hook;
  raw_ = std::move(*raw);
  hookThread_ = thread;
  return ok();
}

Result<WindowsMouse::RawWindow> WindowsMouse::createRawInputWindow(win::DWORD thread) {
  auto instance = platform_.messages.getModuleHandle();
  if (!instance || *instance == win::HINSTANCE{}) {
    return wrap(instance ? Error("module handle is zero") : instance.error(), "GetModuleHandleW failed");
  }
  std::string name = fmt::format("VrelSyncRawMouse-{}", thread);
  std::u16string className(name.begin(), name.end());  // ASCII only

  Platform platform = platform_;
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [platform](win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return rawInputWindowProc(platform, hwnd, message, wParam, lParam);
  };
  wc.hInstance = *instance;
  wc.lpszClassName = className;
  if (auto registered = platform_.rawInput.registerClassEx(wc); !registered) {
    return wrap(registered.error(), "RegisterClassExW for Raw Input failed");
  }
  auto window = platform_.rawInput.createWindowEx(0, className, className, 0, 0, 0, 0, 0, win::HWND_MESSAGE,
                                                  *instance);
  if (!window) {
    (void)platform_.rawInput.unregisterClass(className, *instance);
    return wrap(window.error(), "CreateWindowExW for Raw Input failed");
  }
  const win::RAWINPUTDEVICE devices[] = {
      {win::HID_USAGE_PAGE_GENERIC, win::HID_USAGE_GENERIC_MOUSE, win::RIDEV_INPUTSINK, *window},
      {win::HID_USAGE_PAGE_GENERIC, win::HID_USAGE_GENERIC_KEYBOARD, win::RIDEV_INPUTSINK, *window},
  };
  if (auto registered = platform_.rawInput.registerRawInputDevices(devices, win::kRawInputDeviceSize);
      !registered) {
    (void)platform_.rawInput.destroyWindow(*window);
    (void)platform_.rawInput.unregisterClass(className, *instance);
    return wrap(registered.error(), "RegisterRawInputDevices failed");
  }
  return RawWindow{*window, std::move(className), *instance};
}

void WindowsMouse::destroyRawInputWindow(const RawWindow& raw) {
  if (raw.window != win::HWND{}) {
    const win::RAWINPUTDEVICE devices[] = {
        {win::HID_USAGE_PAGE_GENERIC, win::HID_USAGE_GENERIC_MOUSE, win::RIDEV_REMOVE, win::HWND{}},
        {win::HID_USAGE_PAGE_GENERIC, win::HID_USAGE_GENERIC_KEYBOARD, win::RIDEV_REMOVE, win::HWND{}},
    };
    (void)platform_.rawInput.registerRawInputDevices(devices, win::kRawInputDeviceSize);
    (void)platform_.rawInput.destroyWindow(raw.window);
  }
  if (!raw.className.empty() && raw.instance != win::HINSTANCE{}) {
    (void)platform_.rawInput.unregisterClass(raw.className, raw.instance);
  }
}

win::LRESULT WindowsMouse::lowLevelMouseProc(const Platform& platform, int code, win::WPARAM wParam,
                                             win::LPARAM lParam) {
  WindowsMouse* mouse = currentGlobalHook(platform.computer);
  if (code >= 0 && mouse != nullptr && lParam != 0) {
    const auto& record = *reinterpret_cast<const win::MSLLHOOKSTRUCT*>(lParam);
    bool ours = (record.flags & win::LLMHF_INJECTED) != 0 || record.dwExtraInfo == vrelMouseExtraInfo;
    if (!ours) {
      try {
        if (mouse->handleHook(static_cast<win::UINT>(wParam), record)) return 1;
      } catch (const std::exception& e) {
        mouse->disableSourceAfterCallbackFailure(e.what());
      }
    }
  }
  return platform.hooks.callNextHookEx(win::HHOOK{}, code, wParam, lParam);
}

win::LRESULT WindowsMouse::rawInputWindowProc(const Platform& platform, win::HWND hwnd, win::UINT message,
                                              win::WPARAM wParam, win::LPARAM lParam) {
  if (message == win::WM_INPUT) {
    if (WindowsMouse* mouse = currentGlobalHook(platform.computer)) {
      try {
        mouse->handleRawInput(static_cast<win::HRAWINPUT>(lParam));
      } catch (const std::exception& e) {
        mouse->disableSourceAfterCallbackFailure(e.what());
      }
    }
  }
  return platform.rawInput.defWindowProc(hwnd, message, wParam, lParam);
}

void WindowsMouse::handleRawInput(win::HRAWINPUT handle) {
  // One call reads any record this capture takes; a larger one does not fit, fails and is left.
  std::array<std::byte, kMaxRawInputSize> buffer;
  auto size = platform_.rawInput.getRawInputData(handle, win::RID_INPUT, buffer, win::kRawInputHeaderSize);
  if (!size || *size < win::kRawInputHeaderSize) return;

  win::RAWINPUTHEADER header;
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.dwType == win::RIM_TYPEKEYBOARD && *size >= win::kRawKeyboardInputSize) {
    win::RAWKEYBOARD key;
    std::memcpy(&key, buffer.data() + win::kRawInputHeaderSize, sizeof key);
    if (key.ExtraInformation == vrelKeyboardRawExtraInfo) return;  // ours
    std::lock_guard lock(mu_);
    // Keys typed while they stay on this computer; the keyboard hook sees the others.
    if (sourceRunning_ && !remoteActive_ && !remoteKeyboardRetained_) recordLocalKeyboardGuard(key, clock_.now());
    return;
  }
  if (header.dwType != win::RIM_TYPEMOUSE || *size < win::kRawMouseInputSize) return;
  win::RAWMOUSE data;
  std::memcpy(&data, buffer.data() + win::kRawInputHeaderSize, sizeof data);

  std::unique_lock lock(mu_);
  if (data.usFlags & win::MOUSE_MOVE_ABSOLUTE) {
    // The hook's step of this input placed the cursor: no motion of the mouse.
    stepAwaitingCounts_.reset();
    if (!rawAbsoluteWarned_) {
      rawAbsoluteWarned_ = true;
      log_->write("warning", std::string(kAbsoluteDevice));
    }
    return;
  }
  if ((data.lLastX == 0 && data.lLastY == 0) || !sourceRunning_) return;
  if (std::exchange(crossingRawPending_, false) && remoteActive_) return;
  if (remoteActive_) {
    Event move;
    move.Type = "move";
    move.DX = scaleSourceDelta(data.lLastX, sourceGain_);
    move.DY = scaleSourceDelta(data.lLastY, sourceGain_);
    if (move.DX == 0 && move.DY == 0) return;
    if (!moveConsumer_) return emitLocked(std::move(move));
    std::shared_ptr<const MoveConsumer> direct = moveConsumer_;
    lock.unlock();
    emitMove(std::move(move), std::move(direct));
    return;
  }
  calibrateWithCountsLocked(std::hypot(static_cast<double>(data.lLastX), static_cast<double>(data.lLastY)),
                            clock_.now());
}

void WindowsMouse::emitMove(Event move, std::shared_ptr<const MoveConsumer> direct) {
  move.OccurredAt = Instant::now(clock_);
  if ((*direct)(move)) return;
  std::lock_guard lock(mu_);
  // The pointer may have come back meanwhile; the queue then never sees this move.
  if (remoteActive_) emitLocked(std::move(move));
}

void WindowsMouse::SetMoveConsumer(std::shared_ptr<const MoveConsumer> consumer) {
  std::lock_guard lock(mu_);
  if (events_) moveConsumer_ = std::move(consumer);
}

void WindowsMouse::emitLocked(Event event) {
  if (!events_) return;
  event.OccurredAt = Instant::now(clock_);
  if (events_->trySend(std::move(event)) || overflowed_) return;
  // The hook must never wait for the engine: a full queue ends the capture instead.
  overflowed_ = true;
  sourceRunning_ = false;
  setRemoteActiveLocked(false);
  log_->write("error", std::string(kOverflow));
  if (hookThread_ != 0) postQuitFromTask(hookThread_);
}

void WindowsMouse::finishSourceLocked(const std::shared_ptr<StopSignal>& stopped) {
  if (stopped != hookStopped_) return;
  hook_ = {};
  raw_ = {};
  hookThread_ = 0;
  hookStopped_.reset();
  moveConsumer_.reset();
  sourceRunning_ = false;
  localKeyboardRetained_ = false;
  remoteKeyboardRetained_ = false;
  setRemoteActiveLocked(false);
  setSourceCursorHiddenLocked(false);
  sourcePressed_.clear();
  sourceKeys_.clear();
  sourceTypingGuard_.Reset();
  if (events_) {
    while (events_->tryReceive()) {
    }
    events_->close();
    events_.reset();
  }
}

void WindowsMouse::disableSourceAfterCallbackFailure(std::string_view cause) {
  win::DWORD thread;
  {
    std::lock_guard lock(mu_);
    sourceRunning_ = false;
    localKeyboardRetained_ = false;
    remoteKeyboardRetained_ = false;
    setRemoteActiveLocked(false);
    setSourceCursorHiddenLocked(false);
    deactivateKeyboardHookLocked();
    thread = hookThread_;
  }
  log_->write("error", fmt::format("Windows mouse hook recovered from an internal failure: {}", cause));
  if (thread != 0) postQuitFromTask(thread);
}

void WindowsMouse::postQuitFromTask(win::DWORD thread) {
  log_->launch("mouse_hook_quit", [&messages = platform_.messages, thread] {
    (void)messages.postThreadMessage(thread, win::WM_QUIT, 0, 0);
  });
}

winPoint WindowsMouse::returnPositionLocked(const adapter::Screen& screen) const {
  if (!remoteActive_) return last_;
  return edgePosition(screen, sourceEdge_, normalizeEntry(screen, sourceEdge_, anchor_), kSourceReturnInset);
}

Result<void> WindowsMouse::StopSource() {
  std::unique_lock lock(mu_);
  bool wasRemote = remoteActive_;
  win::DWORD thread = hookThread_;
  std::shared_ptr<StopSignal> stopped = hookStopped_;
  winPoint back = returnPositionLocked(Screen());
  bool capture = sourceRunning_ || thread != 0 || stopped;
  if (capture) {
    sourceRunning_ = false;
    localKeyboardRetained_ = false;
    remoteKeyboardRetained_ = false;
    sourcePressed_.clear();
    deactivateKeyboardHookLocked();
  }
  setRemoteActiveLocked(false);
  setSourceCursorHiddenLocked(false);
  lock.unlock();
  if (wasRemote) (void)warpCursor(back);
  if (!capture) return ok();

  if (thread == 0 && stopped) {
    // The hook thread is still starting: it either finishes or makes itself known.
    Deadline poll = Deadline::after(clock_, 250ms);
    while (!poll.passed(clock_)) {
      if (waitFirst({stopped.get()}, Deadline::after(clock_, 5ms).earliest(poll), clock_) == 0) return ok();
      lock.lock();
      thread = hookThread_;
      lock.unlock();
      if (thread != 0) break;
    }
  }
  if (thread != 0) {
    if (auto posted = platform_.messages.postThreadMessage(thread, win::WM_QUIT, 0, 0); !posted) {
      // A stop running beside this one (the session's and the engine's, say) may have ended
      // the thread since its id was read: a thread that is gone has signalled its end.
      const bool ended = stopped && waitFirst({stopped.get()}, Deadline::after(clock_, 0ms), clock_) == 0;
      if (!ended) return wrap(posted.error(), "stop Windows mouse hook");
    }
  }
  if (stopped && waitFirst({stopped.get()}, Deadline::after(clock_, 1s), clock_) != 0) {
    return Error(std::string(kNotStopped));
  }
  return ok();
}

}  // namespace vrel::adapter
