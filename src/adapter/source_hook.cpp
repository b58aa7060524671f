// What the low-level mouse hook does with each physical mouse message of a capture: buttons
// and wheel for the peer, the edge crossing, and the calibration of source feel.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "adapter/windows_mouse.h"
#include "win/constants.h"

namespace vrel::adapter {

namespace {

inline constexpr std::string_view kKeyboardHookUnavailable = "Activation du hook clavier distant impossible";
// An edge pushed while the hook cannot be installed retries at every move; say so this often.
inline constexpr Duration kKeyboardHookLogInterval = 10s;
inline constexpr Duration kSourceFeelLogInterval = 10s;
inline constexpr Duration kCalibrationWindow = 30ms;
inline constexpr double kMinimumCalibrationRaw = 2;
inline constexpr double kMinimumCalibrationProcessed = 1;
inline constexpr double kMinimumGain = 0.125;
inline constexpr double kMaximumGain = 8;
// How far from the gain one window's ratio may lie, as a factor either way.
inline constexpr double kWindowReach = 2;
// The order in which "all" tries the edges: a corner crosses at the side before top or bottom.
constexpr std::array<std::string_view, 4> kEdgeOrder = {"left", "right", "top", "bottom"};

int32_t saturatedStep(int32_t to, int32_t from) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(to) - from, INT32_MIN, INT32_MAX));
}

}  // namespace

std::optional<Event> windowsSourceEvent(win::UINT message, win::DWORD mouseData) {
  auto high = static_cast<int16_t>(mouseData >> 16);
  auto button = [](const char* name, bool down) {
    Event e;
    e.Type = "button";
    e.Button = name;
    e.Down = down;
    return e;
  };
  auto wheel = [](int16_t vertical, int16_t horizontal) {
    Event e;
    e.Type = "wheel";
    e.Vertical = vertical;
    e.Horizontal = horizontal;
    return e;
  };
  switch (message) {
    case win::WM_LBUTTONDOWN: return button("left", true);
    case win::WM_LBUTTONUP: return button("left", false);
    case win::WM_RBUTTONDOWN: return button("right", true);
    case win::WM_RBUTTONUP: return button("right", false);
    case win::WM_MBUTTONDOWN: return button("middle", true);
    case win::WM_MBUTTONUP: return button("middle", false);
    case win::WM_XBUTTONDOWN: return button(high == 2 ? "x2" : "x1", true);
    case win::WM_XBUTTONUP: return button(high == 2 ? "x2" : "x1", false);
    case win::WM_MOUSEWHEEL: return wheel(high, 0);
    case win::WM_MOUSEHWHEEL: return wheel(0, high);
    default: return std::nullopt;
  }
}

bool WindowsMouse::handleHook(win::UINT message, const win::MSLLHOOKSTRUCT& data) {
  std::lock_guard lock(mu_);
  if (!sourceRunning_) return false;
  auto event = windowsSourceEvent(message, data.mouseData);
  if (event && event->Type == "button") {
    if (event->Down) {
      sourcePressed_.insert(event->Button);
    } else {
      sourcePressed_.erase(event->Button);
    }
  }
  if (message == win::WM_MOUSEMOVE) return handleMoveLocked({data.pt.x, data.pt.y});
  if (remoteActive_ && event) {
    emitLocked(std::move(*event));
    return true;
  }
  return false;
}

bool WindowsMouse::handleMoveLocked(winPoint point) {
  if (warping_ && point == anchor_) {
    // The echo of our own warp to the anchor is not motion.
    warping_ = false;
    last_ = point;
    return remoteActive_;
  }
  int32_t dx = saturatedStep(point.X, last_.X);
  int32_t dy = saturatedStep(point.Y, last_.Y);
  last_ = point;
  // While the pointer is on the peer the cursor stays parked; motion comes from Raw Input.
  if (remoteActive_) return true;

  MonoTime now = clock_.now();
  maybeCommitPointerCalibrationLocked(now);
  // The hook sees a move before its Raw Input does; a step still waiting for its counts had
  // none: the cursor was placed (a program, a remote desktop), and that is no motion.
  stepAwaitingCounts_ = std::hypot(static_cast<double>(dx), static_cast<double>(dy));

  // The pointer never crosses with a button held.
  if (!sourcePressed_.empty()) return false;
  if (cs2ReturnUntil_ && now < *cs2ReturnUntil_) return false;
  cs2ReturnUntil_.reset();
  auto screen = Screen();
  if (sourceAllEdges_) {
    for (std::string_view edge : kEdgeOrder) {
      if (sourceEdgeTriggered(screen, edge, point, dx, dy)) {
        sourceEdge_ = edge;
        break;
      }
    }
  }
  if (!sourceEdgeTriggered(screen, sourceEdge_, point, dx, dy)) return false;
  return crossLocked(screen, point, dx, dy, now);
}

uint8_t WindowsMouse::crossingVirtualKey() {
  // The key's meaning follows the layout of the program the user types into.
  win::HWND foreground = platform_.foreground.getForegroundWindow();
  win::DWORD thread = platform_.foreground.getWindowThreadProcessId(foreground).threadId;
  win::HKL layout = platform_.foreground.getKeyboardLayout(thread);
  win::UINT vk = platform_.input.mapVirtualKeyEx(static_cast<win::UINT>(crossingScan_), win::MAPVK_VSC_TO_VK_EX, layout);
  return vk > 254 ? 0 : static_cast<uint8_t>(vk);
}

bool WindowsMouse::crossLocked(const adapter::Screen& screen, winPoint point, int32_t dx, int32_t dy,
                               MonoTime now) {
  uint8_t crossingVk = crossingVirtualKey();
  bool override = crossingVk != 0 && (platform_.input.getAsyncKeyState(crossingVk) & 0x8000) != 0;
  bool otherHeld = !sourceKeys_.empty() || windowsPhysicalKeyHeldExcept(crossingVk);
  bool keepKeyboardHere =
      !remoteKeyboardRetained_ && sourceTypingGuard_.BlockedForCrossing(now, otherHeld, override);

  // The hook comes first: without it keys could not follow, so the pointer stays here and
  // nothing of the crossing is announced.
  if (auto installed = activateKeyboardHookLocked(); !installed) {
    if (!keyboardHookFailureLogged_ || now - *keyboardHookFailureLogged_ >= kKeyboardHookLogInterval) {
      keyboardHookFailureLogged_ = now;
      log_->write("error", std::string(kKeyboardHookUnavailable));
    }
    return false;
  }
  localKeyboardRetained_ = keepKeyboardHere;
  if (localKeyboardRetained_ && localRetentionBegan_) (void)localRetentionBegan_->trySend({});
  updateClipboardRouteLocked();
  if (localKeyboardRetained_) notifyTypingGuardLocked(sourceTypingGuard_, now, otherHeld);

  handoffHeldKey_ = override && !localKeyboardRetained_ ? crossingKey_ : 0;
  if (handoffHeldKey_ != 0 && cs2FocusTest_ && crossingKey_ == kCS2CrossingKey) openCS2VisitLocked();
  setRemoteActiveLocked(true);
  setSourceCursorHiddenLocked(true);
  anchor_ = point;
  warping_ = false;
  crossingRawPending_ = true;
  stepAwaitingCounts_.reset();

  Event enter;
  enter.Type = "enter";
  enter.Edge = sourceEdge_;
  enter.Y = normalizeEntry(screen, sourceEdge_, point);
  enter.DX = dx;
  enter.DY = dy;
  emitLocked(std::move(enter));
  logSourceFeelLocked(now);
  return true;
}

void WindowsMouse::logSourceFeelLocked(MonoTime now) {
  if (!log_->enabled()) return;
  if (lastSourceFeelLog_ && now - *lastSourceFeelLog_ < kSourceFeelLogInterval) return;
  lastSourceFeelLog_ = now;
  log_->write("debug", fmt::format("Source Feel Windows actif (gain {:.2f})", sourceGain_));
}

void WindowsMouse::calibrateWithCountsLocked(double counts, MonoTime now) {
  maybeCommitPointerCalibrationLocked(now);
  const std::optional<double> pixels = std::exchange(stepAwaitingCounts_, std::nullopt);
  if (!pixels) return;
  calibrationRaw_ += counts;
  calibrationProcessed_ += *pixels;
}

void WindowsMouse::maybeCommitPointerCalibrationLocked(MonoTime now) {
  if (calibrationStarted_ && now - *calibrationStarted_ < kCalibrationWindow) return;
  if (calibrationStarted_) {
    if (calibrationRaw_ >= kMinimumCalibrationRaw && calibrationProcessed_ >= kMinimumCalibrationProcessed) {
      // The ratio carries the system's pointer acceleration, so the gain follows how the
      // user's cursor really moves.
      double ratio = std::clamp(calibrationProcessed_ / calibrationRaw_, kMinimumGain, kMaximumGain);
      // One window's say is bounded: whatever slipped into it moves the gain a quarter up or
      // an eighth down at most, and a lasting change of the pointer speed still gets there.
      if (sourceGain_ > 0) ratio = std::clamp(ratio, sourceGain_ / kWindowReach, sourceGain_ * kWindowReach);
      sourceGain_ = sourceGain_ <= 0 ? ratio : 0.75 * sourceGain_ + 0.25 * ratio;
    }
    calibrationRaw_ = 0;
    calibrationProcessed_ = 0;
  }
  calibrationStarted_ = now;
}

}  // namespace vrel::adapter
