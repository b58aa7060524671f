// Synthetic input: one tagged SendInput record per call, the flags of the buttons, and the
// absolute coordinates of the virtual desktop. Used by the target role, the file-drag
// hand-over, the replacement keys of the application key filter and the watchdog.
#pragma once

#include <cstdint>
#include <string_view>

#include "adapter/edges.h"
#include "adapter/injector.h"
#include "base/result.h"
#include "win/constants.h"
#include "win/input.h"

namespace vrel::adapter {

inline constexpr win::DWORD mouseeventMove = win::MOUSEEVENTF_MOVE;
inline constexpr win::DWORD mouseeventLeftDown = win::MOUSEEVENTF_LEFTDOWN;
inline constexpr win::DWORD mouseeventLeftUp = win::MOUSEEVENTF_LEFTUP;
inline constexpr win::DWORD mouseeventRightDown = win::MOUSEEVENTF_RIGHTDOWN;
inline constexpr win::DWORD mouseeventRightUp = win::MOUSEEVENTF_RIGHTUP;
inline constexpr win::DWORD mouseeventMiddleDown = win::MOUSEEVENTF_MIDDLEDOWN;
inline constexpr win::DWORD mouseeventMiddleUp = win::MOUSEEVENTF_MIDDLEUP;
inline constexpr win::DWORD mouseeventXDown = win::MOUSEEVENTF_XDOWN;
inline constexpr win::DWORD mouseeventXUp = win::MOUSEEVENTF_XUP;
inline constexpr win::DWORD mouseeventWheel = win::MOUSEEVENTF_WHEEL;
inline constexpr win::DWORD mouseeventHWheel = win::MOUSEEVENTF_HWHEEL;
inline constexpr win::DWORD mouseeventVirtualDesk = win::MOUSEEVENTF_VIRTUALDESK;
inline constexpr win::DWORD mouseeventAbsolute = win::MOUSEEVENTF_ABSOLUTE;
inline constexpr win::DWORD xButton1 = win::XBUTTON1;
inline constexpr win::DWORD xButton2 = win::XBUTTON2;
inline constexpr win::DWORD keyeventfExtendedKey = win::KEYEVENTF_EXTENDEDKEY;
inline constexpr win::DWORD keyeventfKeyUp = win::KEYEVENTF_KEYUP;
inline constexpr win::DWORD keyeventfScanCode = win::KEYEVENTF_SCANCODE;
inline constexpr win::DWORD keyeventfUnicode = win::KEYEVENTF_UNICODE;

// Injects one mouse record carrying the mouse tag.
Result<void> sendWindowsMouse(win::Input& input, int32_t dx, int32_t dy, uint32_t data, uint32_t flags);
// Injects one keyboard record carrying the keyboard tag.
Result<void> sendWindowsKeyboardInput(win::Input& input, uint16_t virtualKey, uint16_t scan, uint32_t flags);

struct ButtonFlags {
  uint32_t down = 0;
  uint32_t up = 0;
  uint32_t data = 0;  // which X button
};
// The flags of "left", "right", "middle", "x1" or "x2", matched exactly.
Result<ButtonFlags> windowsButtonFlags(std::string_view button);

// The virtual desktop, read afresh from the system metrics.
Screen windowsScreen(win::Input& input);
Result<winPoint> windowsCursor(win::Input& input);
// Places the cursor directly. Raw Input sees nothing of it, but low-level mouse hooks see a
// move onto `p` that is not marked injected.
Result<void> setWindowsCursor(win::Input& input, winPoint p);

// `value` on a 0..65535 scale across `length` pixels from `origin`, halves away from zero.
int32_t normalizeAbsolute(int32_t value, int32_t origin, int32_t length);

// Releases the five mouse buttons, ignoring every failure. It needs no adapter: the watchdog
// calls it after the node has died with buttons possibly held.
void EmergencyReleaseAllButtons(win::Input& input);

}  // namespace vrel::adapter
