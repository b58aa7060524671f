// Input state and injection: SendInput, GetCursorPos, SetCursorPos, GetAsyncKeyState,
// GetSystemMetrics, SystemParametersInfoW(SPI_GETMOUSESPEED), SetProcessDpiAwarenessContext,
// SetProcessDPIAware, MapVirtualKeyExW, ToUnicodeEx, GetKeyNameTextW, RegisterHotKey,
// UnregisterHotKey.
//
// Members are the Windows names in camelCase. sendInput queues the records and returns at
// once, as on Windows: the desktop then runs each through Raw Input, the low-level hooks
// (with LLMHF_INJECTED / LLKHF_INJECTED and dwExtraInfo) and, unless a hook swallows it,
// the cursor and key state. Absolute moves map 0..65535 onto the virtual desktop with
// MOUSEEVENTF_VIRTUALDESK, else onto the primary monitor.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class Input {
 public:
  virtual ~Input() = default;

  // cbSize must be kInputSize. The number of records inserted.
  virtual Result<UINT> sendInput(std::span<const INPUT> inputs, int cbSize) = 0;
  virtual Result<POINT> getCursorPos() = 0;
  // Places the cursor (clamped to the virtual screen); no hook or Raw Input sees it.
  virtual Result<void> setCursorPos(int x, int y) = 0;
  // Bit 15 set while the key or button is down; vk 0 or above 254 reads 0.
  virtual int16_t getAsyncKeyState(int vk) = 0;
  // SM_* values; 0 for an index this stand-in does not know.
  virtual int getSystemMetrics(int index) = 0;
  // SystemParametersInfoW(SPI_GETMOUSESPEED): the pointer speed, 1..20.
  virtual Result<UINT> getMouseSpeed() = 0;
  // Fails with ERROR_ACCESS_DENIED once the process's awareness is set. A test plays a
  // system without the function by failing it with ERROR_PROC_NOT_FOUND.
  virtual Result<void> setProcessDpiAwarenessContext(intptr_t context) = 0;
  virtual Result<void> setProcessDPIAware() = 0;
  // MAPVK_* modes for `layout` (win/keyboard_layout.h); 0 when there is no translation. In
  // MAPVK_VSC_TO_VK_EX and MAPVK_VK_TO_VSC_EX an extended scan code is 0xE0xx.
  virtual UINT mapVirtualKeyEx(UINT code, UINT mapType, HKL layout) = 0;
  // What the key types on `layout` with `keyState` (bit 7: down; bit 0 of VK_CAPITAL: Caps Lock
  // on), as win/keyboard_text.h says, written to `buffer` with a NUL when there is room. The
  // count of units written; -1 for a dead key, its accent written; 0 when it types nothing or
  // bit 15 of `scan` (key up) is set. A dead key stays pending for the calling thread's next
  // call, and TranslateMessage, unless `flags` has bit 2 (keep the keyboard state).
  virtual int toUnicodeEx(UINT vk, UINT scan, std::span<const uint8_t, 256> keyState, std::span<char16_t> buffer,
                          UINT flags, HKL layout) = 0;
  // The name of the key of a key message's lParam (scan code in bits 16-23, extended bit 24;
  // bit 25: no matter which of a left and right key) on the calling thread's layout, written
  // to `buffer` with a NUL and cut to fit; the units written, 0 for a key without a name.
  virtual int getKeyNameText(LPARAM lParam, std::span<char16_t> buffer) = 0;

  // A key press with exactly `modifiers` (MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN; MOD_NOREPEAT
  // skips auto-repeat) held down that passed the low-level hooks posts WM_HOTKEY (wParam id,
  // lParam modifiers | vk << 16) to the thread of `hwnd` (kNoWindow: the calling thread) and
  // goes no further. Fails with ERROR_HOTKEY_ALREADY_REGISTERED when any program has that
  // combination, ERROR_WINDOW_OF_OTHER_THREAD for a window of another thread. Destroying the
  // window or ending the thread frees it.
  virtual Result<void> registerHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) = 0;
  // ERROR_HOTKEY_NOT_REGISTERED when the calling thread has no such hot key.
  virtual Result<void> unregisterHotKey(HWND hwnd, int id) = 0;
};

}  // namespace vrel::win
