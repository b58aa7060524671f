// What the low-level mouse hook does with each physical mouse message of a capture.
#include "adapter/windows_mouse.h"
#include "win/constants.h"

namespace vrel::adapter {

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
  if (message == win::WM_MOUSEMOVE) {
    winPoint point{data.pt.x, data.pt.y};
    if (warping_ && point == anchor_) {
      // The echo of our own warp to the anchor is not motion.
      warping_ = false;
      last_ = point;
      return remoteActive_;
    }
    last_ = point;
    // While the pointer is on the peer the cursor stays parked; motion comes from Raw Input.
    return remoteActive_;
  }
  if (remoteActive_ && event) {
    emitLocked(std::move(*event));
    return true;
  }
  return false;
}

}  // namespace vrel::adapter
