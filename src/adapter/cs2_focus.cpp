// The game focus test: the visit under the adapter's lock, and the invisible window that the
// hook thread hands the foreground to and takes it back from.
#include "adapter/cs2_focus.h"

#include "adapter/windows_mouse.h"
#include "unicode/unicode.h"

namespace vrel::adapter {

namespace {

// Layered, tool window (out of the task bar and Alt+Tab), transparent to the mouse.
inline constexpr win::DWORD kSinkExStyle = win::WS_EX_LAYERED | win::WS_EX_TOOLWINDOW | win::WS_EX_TRANSPARENT;
inline constexpr std::u16string_view kSinkClass = u"STATIC";

}  // namespace

win::HWND createCS2FocusWindow(const Platform& platform) {
  auto made = platform.rawInput.createWindowEx(kSinkExStyle, kSinkClass, u"", win::WS_POPUP, 0, 0, 1, 1,
                                               win::kNoWindow, win::HINSTANCE{});
  if (!made) return win::kNoWindow;
  if (!platform.foreground.setLayeredWindowAttributes(*made, 0, 0, win::LWA_ALPHA)) {
    (void)platform.rawInput.destroyWindow(*made);
    return win::kNoWindow;
  }
  (void)platform.foreground.showWindow(*made, win::SW_SHOWNOACTIVATE);
  return *made;
}

void WindowsMouse::ConfirmPointerDestination(std::string_view platform) {
  if (platform != kCS2PeerPlatform) return;
  std::lock_guard lock(mu_);
  if (!cs2FocusTest_ || !remoteActive_ || cs2Visit_.candidate == win::kNoWindow) return;
  cs2Visit_.mac = true;
  if (cs2Visit_.tabReleased) postCS2FocusLocked();
}

void WindowsMouse::openCS2VisitLocked() {
  cs2Visit_ = CS2FocusVisit{.id = cs2Visit_.id + 1, .candidate = platform_.foreground.getForegroundWindow()};
}

void WindowsMouse::endCS2VisitLocked() {
  cs2Visit_ = CS2FocusVisit{.id = cs2Visit_.id};
  postCS2FocusLocked();
}

void WindowsMouse::cs2TabReleasedLocked() {
  if (cs2Visit_.candidate == win::kNoWindow) return;
  cs2Visit_.tabReleased = true;
  if (cs2Visit_.mac) postCS2FocusLocked();
}

void WindowsMouse::postCS2FocusLocked() {
  if (hookThread_ != 0) (void)platform_.messages.postThreadMessage(hookThread_, wmCS2Focus, 0, 0);
}

void WindowsMouse::cs2FocusLog(std::string_view message) {
  log_->write("info", std::string(kCS2LogPrefix) + std::string(message));
}

void WindowsMouse::updateCS2Focus(CS2FocusWindow& window) {
  CS2FocusVisit visit;
  win::DWORD thread;
  {
    std::lock_guard lock(mu_);
    visit = cs2Visit_;
    thread = hookThread_;
  }
  const bool current = visit.ready() && visit.id == window.attempted;
  if (window.sink != win::kNoWindow) {
    if (!current) {
      restoreCS2Focus(window);
    } else if (platform_.foreground.isIconic(window.game)) {
      cs2FocusLog(kCS2Minimized);
      restoreCS2Focus(window);
    }
  }
  if (!visit.ready() || visit.id == window.attempted) return;
  window.attempted = visit.id;

  win::Foreground& foreground = platform_.foreground;
  if (foreground.getForegroundWindow() != visit.candidate) return;
  const win::DWORD pid = foreground.getWindowThreadProcessId(visit.candidate).processId;
  if (unicode::toLower(windowsProcessBasename(foreground, pid)) != kCS2Program) return;
  {
    std::lock_guard lock(mu_);
    if (!cs2Visit_.ready() || cs2Visit_.id != visit.id) return;
    cs2Visit_.identified = true;
  }

  // A game in exclusive full screen loses its display when it loses the focus.
  auto state = platform_.shell.shQueryUserNotificationState();
  if (!state || *state == win::QUNS_RUNNING_D3D_FULL_SCREEN) {
    cs2FocusLog(kCS2ExclusiveFullScreen);
    return;
  }
  win::HWND sink = createCS2FocusWindow(platform_);
  if (sink == win::kNoWindow) {
    cs2FocusLog(kCS2NoWindow);
    return;
  }
  if (foreground.getForegroundWindow() != visit.candidate) {
    (void)platform_.rawInput.destroyWindow(sink);
    return;
  }
  if (!foreground.setForegroundWindow(sink)) {
    (void)platform_.rawInput.destroyWindow(sink);
    cs2FocusLog(kCS2Refused);
    return;
  }
  window.sink = sink;
  window.game = visit.candidate;
  window.pid = pid;
  cs2FocusLog(kCS2Transferred);
  // Some games minimise themselves a moment after losing the focus: look again then.
  window.visibility = Timer(clock_, clock_.now() + cs2VisibilityDelay, [this, thread, id = visit.id] {
    std::lock_guard lock(mu_);
    if (thread != 0 && hookThread_ == thread && cs2Visit_.ready() && cs2Visit_.id == id) postCS2FocusLocked();
  });
}

void WindowsMouse::restoreCS2Focus(CS2FocusWindow& window) {
  if (window.sink == win::kNoWindow) return;
  win::Foreground& foreground = platform_.foreground;
  // Only a game that still has its window and lost the focus to ours alone gets it back.
  const bool ours = foreground.getForegroundWindow() == window.sink;
  if (ours && window.pid != 0 && foreground.getWindowThreadProcessId(window.game).processId == window.pid) {
    if (foreground.isIconic(window.game)) (void)foreground.showWindowAsync(window.game, win::SW_RESTORE);
    if (foreground.isWindowVisible(window.game)) {
      cs2FocusLog(foreground.setForegroundWindow(window.game) ? kCS2Given : kCS2GiveRefused);
    }
  }
  (void)platform_.rawInput.destroyWindow(window.sink);
  window.sink = win::kNoWindow;
  window.game = win::kNoWindow;
  window.pid = 0;
}

}  // namespace vrel::adapter
