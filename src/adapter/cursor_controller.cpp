#include "adapter/cursor_controller.h"

#include <algorithm>
#include <optional>

#include "adapter/tags.h"
#include "win/errors.h"

namespace vrel::adapter {

namespace {
inline constexpr std::string_view kControllerBusy = "contrôleur de curseur déjà actif";
inline constexpr std::string_view kInitFailed = "initialisation du curseur Windows impossible";
inline constexpr std::string_view kVisibilityRefused = "Windows a refusé le changement de visibilité du curseur";
inline constexpr std::string_view kHookRefused = "Windows a refusé le suivi de la souris physique : ";
// Warps whose echo has not come yet; more than this and the oldest is forgotten.
inline constexpr size_t kMaxPendingWarps = 8;
}  // namespace

WindowsCursorController::WindowsCursorController(const Platform& platform, std::shared_ptr<LogSink> log)
    : platform_(platform), log_(std::move(log)) {}

Result<std::unique_ptr<WindowsCursorController>> WindowsCursorController::start(const Platform& platform,
                                                                                std::shared_ptr<LogSink> log) {
  std::unique_ptr<WindowsCursorController> controller(new WindowsCursorController(platform, std::move(log)));
  Readiness ready(1);
  controller->worker_ = std::thread([c = controller.get(), &ready] { c->run(ready); });
  auto report = ready.receive(Context::background());
  if (!report || *report) {
    controller->worker_.join();
    return report ? **report : report.error();
  }
  return controller;
}

WindowsCursorController::~WindowsCursorController() {
  close();
  if (worker_.joinable()) worker_.join();
}

void WindowsCursorController::setSourceHidden(bool hidden) {
  sourceHidden_ = hidden;
  notify();
}

void WindowsCursorController::setTargetIdle(bool idle) {
  targetIdle_ = idle;
  notify();
}

void WindowsCursorController::expectWarp(winPoint to) {
  std::lock_guard lock(warpMu_);
  if (warps_.size() == kMaxPendingWarps) warps_.pop_front();
  warps_.push_back(to);
}

bool WindowsCursorController::takeWarpEcho(winPoint landed) {
  std::lock_guard lock(warpMu_);
  auto echo = std::find(warps_.begin(), warps_.end(), landed);
  if (echo == warps_.end()) return false;
  // Echoes come in the order of their warps: the earlier ones will not come any more.
  warps_.erase(warps_.begin(), echo + 1);
  return true;
}

void WindowsCursorController::notify() {
  if (closed_) return;
  // A refresh that cannot be posted is retried by the next wish change.
  (void)platform_.messages.postThreadMessage(thread_, kCursorRefreshMessage, 0, 0);
}

void WindowsCursorController::close() {
  if (!closed_.exchange(true)) (void)platform_.messages.postThreadMessage(thread_, win::WM_QUIT, 0, 0);
  (void)waitFirst({&done_});
}

void WindowsCursorController::run(Readiness& ready) {
  bool initialised = false;
  bool claimed = claimCursorController(platform_.computer, this);
  Result<void> setUpResult = claimed ? setUp(initialised) : Result<void>(Error(std::string(kControllerBusy)));
  if (!setUpResult) {
    (void)ready.trySend(setUpResult.error());
  } else {
    (void)ready.trySend(std::nullopt);
    win::MSG msg;
    for (;;) {
      auto got = platform_.messages.getMessage(msg, win::kNoWindow, 0, 0);
      if (!got || !*got) break;
      if (msg.hwnd == win::kNoWindow && msg.message == kCursorRefreshMessage) {
        apply();
        continue;
      }
      platform_.messages.translateMessage(msg);
      platform_.messages.dispatchMessage(msg);
    }
  }
  watchPhysicalMouse(false);
  if (initialised) {
    (void)platform_.cursorHiding.magShowSystemCursor(true);
    (void)platform_.cursorHiding.magUninitialize();
  }
  if (claimed) releaseCursorController(platform_.computer, this);
  closed_ = true;
  done_.close();
}

Result<void> WindowsCursorController::setUp(bool& initialised) {
  if (auto init = platform_.cursorHiding.magInitialize(); !init) {
    // A missing library or function is reported as such; any other refusal is the system's
    // failure to start.
    const std::optional<uint32_t> code = win::errorCode(init.error());
    if (code == win::ERROR_MOD_NOT_FOUND || code == win::ERROR_PROC_NOT_FOUND) return init.error();
    return Error(std::string(kInitFailed));
  }
  initialised = true;
  win::MSG msg;
  platform_.messages.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_NOREMOVE);
  thread_ = platform_.messages.getCurrentThreadId();
  return ok();
}

void WindowsCursorController::watchPhysicalMouse(bool on) {
  if (on == (hook_ != win::HHOOK{})) return;
  if (!on) {
    (void)platform_.hooks.unhookWindowsHookEx(hook_);
    hook_ = {};
    return;
  }
  auto hook = platform_.hooks.setWindowsHookEx(
      win::WH_MOUSE_LL, [this](int code, win::WPARAM w, win::LPARAM l) { return physicalMouse(code, w, l); },
      win::HINSTANCE{}, 0);
  if (!hook) {
    // Nothing could end the idle hiding: the cursor stays shown until the next wish.
    targetIdle_ = false;
    log_->write("warning", std::string(kHookRefused) + hook.error().text());
    return;
  }
  hook_ = *hook;
}

void WindowsCursorController::apply() {
  // Only the idle wish needs to see the hand move; while it is off, input passes no hook of ours.
  watchPhysicalMouse(targetIdle_);
  bool wanted = hiddenDesired();
  if (wanted == hidden_) return;
  if (platform_.cursorHiding.magShowSystemCursor(!wanted)) {
    hidden_ = wanted;
  } else {
    log_->write("warning", std::string(kVisibilityRefused));
  }
}

win::LRESULT WindowsCursorController::physicalMouse(int code, win::WPARAM wParam, win::LPARAM lParam) {
  if (code >= 0 && lParam != 0 && activeCursorController(platform_.computer) == this) {
    const auto* record = reinterpret_cast<const win::MSLLHOOKSTRUCT*>(lParam);
    bool physical = (record->flags & win::LLMHF_INJECTED) == 0 && record->dwExtraInfo != vrelMouseExtraInfo &&
                    !(wParam == win::WM_MOUSEMOVE && takeWarpEcho({record->pt.x, record->pt.y}));
    if (physical && targetIdle_.exchange(false)) apply();
  }
  return platform_.hooks.callNextHookEx(win::HHOOK{}, code, wParam, lParam);
}

}  // namespace vrel::adapter
