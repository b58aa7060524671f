// Input state and injection: SendInput, GetCursorPos, SetCursorPos, GetAsyncKeyState,
// GetSystemMetrics, SystemParametersInfoW(SPI_GETMOUSESPEED), SetProcessDpiAwarenessContext,
// SetProcessDPIAware, MapVirtualKeyExW.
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
};

}  // namespace vrel::win
