#include "adapter/windows_mouse.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adapter/injection.h"
#include "win/constants.h"
#include "win/program_desktop.h"
#include "win/errors.h"

namespace vrel::adapter {

namespace {

inline constexpr std::string_view kInvalidScreen = "Windows virtual screen has invalid dimensions";
inline constexpr std::string_view kDisplayNotWatched =
    "changements d’écran non suivis, l’écran virtuel est relu à chaque mouvement : ";

}  // namespace

Result<std::unique_ptr<Mouse>> NewPlatform(win::ProgramDesktop& desktop, AgentLogFunc log, const Clock& clock) {
  return TRY(WindowsMouse::create(desktop, std::move(log), clock));
}

Result<std::string> configureWindowsDPI(win::Input& input) {
  if (input.setProcessDpiAwarenessContext(win::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    return std::string("per_monitor_v2");
  }
  auto aware = input.setProcessDPIAware();
  if (aware) return std::string("system_aware");
  if (win::errorCode(aware.error()) == win::ERROR_PROC_NOT_FOUND) return Error("DPI awareness API unavailable");
  return aware.error();
}

double windowsPointerSpeedFallback(win::Input& input) {
  auto speed = input.getMouseSpeed();
  if (!speed || *speed < 1 || *speed > 20) return 1;
  return std::clamp(*speed / 10.0, 0.25, 4.0);
}

int32_t scaleSourceDelta(int32_t value, double gain) {
  if (value == 0) return 0;
  if (gain <= 0) gain = 1;
  double scaled = std::round(static_cast<double>(value) * gain);  // halves away from zero
  scaled = std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
  if (scaled == 0) return value > 0 ? 1 : -1;
  return static_cast<int32_t>(scaled);
}

WindowsMouse::WindowsMouse(const Platform& platform, std::shared_ptr<LogSink> log, const Clock& clock)
    : platform_(platform),
      held_(heldKeysOf(platform.computer)),
      log_(std::move(log)),
      clock_(clock),
      threads_([log = log_](std::string_view name, std::string_view what) {
        log->write("error", fmt::format("{} failed: {}", name, what));
      }) {}

Result<std::unique_ptr<WindowsMouse>> WindowsMouse::create(win::ProgramDesktop& desktop, AgentLogFunc log,
                                                           const Clock& clock) {
  Platform platform = platformOf(desktop);
  TRY(configureWindowsDPI(platform.input));
  std::unique_ptr<WindowsMouse> mouse(new WindowsMouse(platform, std::make_shared<LogSink>(std::move(log)), clock));
  std::optional<Error> notWatching;
  mouse->screen_ = ScreenMetrics::start(platform, notWatching);
  if (notWatching) mouse->log_->write("warning", std::string(kDisplayNotWatched) + notWatching->text());
  auto screen = mouse->Screen();
  if (screen.Width <= 0 || screen.Height <= 0) return Error(std::string(kInvalidScreen));
  mouse->cursor_ = TRY(WindowsCursorController::start(platform, mouse->log_));
  auto route = clipboardroute::Create(platform.namedEvents, platform.foreground.getCurrentProcessId());
  if (!route) {
    mouse->cursor_->close();
    mouse->closed_ = true;
    return wrap(route.error(), "keyboard routing flag");
  }
  mouse->clipboardRoute_ = std::move(*route);
  const char* focusTest = std::getenv("VREL_CS2_FOCUS_TEST");
  mouse->cs2FocusTest_ = focusTest != nullptr && std::strcmp(focusTest, "1") == 0;
  mouse->sourceGain_ = windowsPointerSpeedFallback(platform.input);
  return mouse;
}

WindowsMouse::~WindowsMouse() {
  bool closed;
  {
    std::lock_guard lock(mu_);
    closed = closed_;
  }
  if (!closed) (void)Close();
  // A hook thread that did not take its WM_QUIT in time must still end before the object goes.
  for (;;) {
    std::shared_ptr<StopSignal> stopped;
    win::DWORD thread;
    {
      std::lock_guard lock(mu_);
      stopped = hookStopped_;
      thread = hookThread_;
    }
    if (!stopped) break;
    if (thread != 0) (void)platform_.messages.postThreadMessage(thread, win::WM_QUIT, 0, 0);
    if (waitFirst({stopped.get()}, Deadline::after(systemClock(), 100ms)) == 0) break;
  }
  threads_.waitAll();
  log_->waitAll();
}

adapter::Screen WindowsMouse::Screen() { return screen_->current(); }

Result<void> WindowsMouse::Close() {
  (void)StopSource();
  auto released = ReleaseAll();
  if (cursor_) cursor_->close();
  closeApplicationKeys();
  {
    // Under the lock: a source that another task stops late sets the route under it too.
    std::lock_guard lock(mu_);
    closed_ = true;
    clipboardRoute_.Close();
  }
  return released;
}

Result<void> WindowsMouse::SetCursorIdle(bool idle) {
  if (cursor_) cursor_->setTargetIdle(idle);
  return ok();
}

Result<void> WindowsMouse::warpCursor(winPoint to) {
  if (cursor_) cursor_->expectWarp(to);
  return setWindowsCursor(platform_.input, to);
}

void WindowsMouse::setRemoteActiveLocked(bool remote) {
  if (remote != remoteActive_) appKeyEpoch_->fetch_add(1);
  remoteActive_ = remote;
  if (!remote && cs2Visit_.candidate != win::kNoWindow) endCS2VisitLocked();
  updateClipboardRouteLocked();
}

void WindowsMouse::setSourceCursorHiddenLocked(bool hidden) {
  if (hidden == sourceCursorHidden_) return;
  if (cursor_) cursor_->setSourceHidden(hidden);
  sourceCursorHidden_ = hidden;
}

void WindowsMouse::updateClipboardRouteLocked() {
  clipboardRoute_.Set(sourceRunning_ && (remoteActive_ || remoteKeyboardRetained_) && !localKeyboardRetained_);
}

WindowsMouse::State WindowsMouse::state() const {
  std::lock_guard lock(mu_);
  return State{
      .sourceRunning = sourceRunning_,
      .capturing = hookStopped_ != nullptr,
      .remoteActive = remoteActive_,
      .localKeyboardRetained = localKeyboardRetained_,
      .remoteKeyboardRetained = remoteKeyboardRetained_,
      .keyboardHooked = keyboardHook_ != win::HHOOK{},
      .handoffHeldKey = handoffHeldKey_,
      .hookThread = hookThread_,
      .appKeyEpoch = appKeyEpoch_->load(),
      .sourceCursorHidden = sourceCursorHidden_,
      .sourceEdge = sourceEdge_,
      .sourceAllEdges = sourceAllEdges_,
      .last = last_,
      .sourcePressed = sourcePressed_,
      .cs2FocusTest = cs2FocusTest_,
      .sourceGain = sourceGain_,
      .crossingKey = crossingKey_,
      .crossingScan = crossingScan_,
      .returnEdge = returnEdge_,
      .targetActive = targetActive_,
      .targetPosition = targetPosition_,
  };
}

}  // namespace vrel::adapter
