#include "adapter/injection.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "adapter/tags.h"
#include "base/format.h"

namespace vrel::adapter {

Result<void> sendWindowsMouse(win::Input& input, int32_t dx, int32_t dy, uint32_t data, uint32_t flags) {
  win::INPUT record;
  record.type = win::INPUT_MOUSE;
  record.mi = win::MOUSEINPUT{dx, dy, data, flags, 0, vrelMouseExtraInfo};
  auto sent = input.sendInput(std::span(&record, 1), win::kInputSize);
  if (!sent) return wrap(sent.error(), "SendInput inserted 0 of 1 event");
  if (*sent != 1) return Error(fmt::format("SendInput inserted {} of 1 event", *sent));
  return ok();
}

Result<void> sendWindowsKeyboardInput(win::Input& input, uint16_t virtualKey, uint16_t scan, uint32_t flags) {
  win::INPUT record;
  record.type = win::INPUT_KEYBOARD;
  record.ki = win::KEYBDINPUT{virtualKey, scan, flags, 0, vrelKeyboardExtraInfo};
  auto sent = input.sendInput(std::span(&record, 1), win::kInputSize);
  if (!sent) return wrap(sent.error(), "SendInput keyboard failed");
  if (*sent != 1) return Error(fmt::format("SendInput keyboard failed: inserted {} of 1 event", *sent));
  return ok();
}

Result<ButtonFlags> windowsButtonFlags(std::string_view button) {
  if (button == "left") return ButtonFlags{mouseeventLeftDown, mouseeventLeftUp, 0};
  if (button == "right") return ButtonFlags{mouseeventRightDown, mouseeventRightUp, 0};
  if (button == "middle") return ButtonFlags{mouseeventMiddleDown, mouseeventMiddleUp, 0};
  if (button == "x1") return ButtonFlags{mouseeventXDown, mouseeventXUp, xButton1};
  if (button == "x2") return ButtonFlags{mouseeventXDown, mouseeventXUp, xButton2};
  return Error(fmt::format("unsupported mouse button {}", quote(button)));
}

Screen windowsScreen(win::Input& input) {
  return {input.getSystemMetrics(win::SM_XVIRTUALSCREEN), input.getSystemMetrics(win::SM_YVIRTUALSCREEN),
          input.getSystemMetrics(win::SM_CXVIRTUALSCREEN), input.getSystemMetrics(win::SM_CYVIRTUALSCREEN)};
}

Result<winPoint> windowsCursor(win::Input& input) {
  auto p = input.getCursorPos();
  if (!p) return wrap(p.error(), "GetCursorPos failed");
  return winPoint{p->x, p->y};
}

Result<void> setWindowsCursor(win::Input& input, winPoint p) {
  if (auto placed = input.setCursorPos(p.X, p.Y); !placed) return wrap(placed.error(), "SetCursorPos failed");
  return ok();
}

int32_t normalizeAbsolute(int32_t value, int32_t origin, int32_t length) {
  if (length <= 1) return 0;
  // Exact integer arithmetic, so that halves round the same on every desktop size.
  int64_t numerator = (static_cast<int64_t>(value) - origin) * 65535;
  int64_t denominator = static_cast<int64_t>(length) - 1;
  int64_t magnitude = (2 * (numerator < 0 ? -numerator : numerator) + denominator) / (2 * denominator);
  int64_t rounded = numerator < 0 ? -magnitude : magnitude;
  return static_cast<int32_t>(std::clamp<int64_t>(rounded, 0, 65535));
}

void EmergencyReleaseAllButtons(win::Input& input) {
  struct Release {
    uint32_t flags;
    uint32_t data;
  };
  constexpr std::array<Release, 5> kReleases = {{{mouseeventLeftUp, 0},
                                                 {mouseeventRightUp, 0},
                                                 {mouseeventMiddleUp, 0},
                                                 {mouseeventXUp, xButton1},
                                                 {mouseeventXUp, xButton2}}};
  for (const Release& r : kReleases) (void)sendWindowsMouse(input, 0, 0, r.data, r.flags);
}

}  // namespace vrel::adapter
