// Low-level hooks, message-only windows and Raw Input: SetWindowsHookExW, UnhookWindowsHookEx,
// CallNextHookEx, RegisterClassExW, UnregisterClassW, CreateWindowExW, DestroyWindow,
// DefWindowProcW, RegisterRawInputDevices, GetRawInputData.
//
// Members are the Windows names in camelCase. The desktop walks the low-level chain itself,
// last installed first, each hook on the thread that installed it while that thread pumps
// (win/messages.h): a non-zero result swallows the event and ends the chain, zero passes it
// on. callNextHookEx therefore only returns 0. A hook that does not answer within the
// desktop's hook time-out is skipped, as the real system skips slow hooks, and the event's
// driver call reports it (win/driver.h). Hook records (MSLLHOOKSTRUCT, KBDLLHOOKSTRUCT) are
// reached through lParam; Raw Input buffers have the 64-bit Windows byte layout (win/types.h).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class Hooks {
 public:
  virtual ~Hooks() = default;

  // Only WH_MOUSE_LL and WH_KEYBOARD_LL, with threadId 0 (else ERROR_GLOBAL_ONLY_HOOK); the
  // module may be none.
  virtual Result<HHOOK> setWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) = 0;
  virtual Result<void> unhookWindowsHookEx(HHOOK hook) = 0;
  virtual LRESULT callNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) = 0;
};

class RawInput {
 public:
  virtual ~RawInput() = default;

  // cbSize must be kWndClassExWSize; a class name is unique per module instance.
  virtual Result<ATOM> registerClassEx(const WNDCLASSEXW& wc) = 0;
  // Fails with ERROR_CLASS_HAS_WINDOWS while a window of the class exists.
  virtual Result<void> unregisterClass(std::u16string_view className, HINSTANCE instance) = 0;
  // GetClassInfoExW of a class this program registered.
  virtual Result<WNDCLASSEXW> getClassInfoEx(HINSTANCE instance, std::u16string_view className) = 0;
  // With parent HWND_MESSAGE the window is message-only: never visible, never foreground,
  // never under a point. The window belongs to the calling thread.
  virtual Result<HWND> createWindowEx(DWORD exStyle, std::u16string_view className,
                                      std::u16string_view windowName, DWORD style, int x, int y,
                                      int width, int height, HWND parent, HINSTANCE instance, uint64_t menu = 0,
                                      void* createParam = nullptr) = 0;
  // Only the owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise); its
  // procedure gets WM_DESTROY first.
  virtual Result<void> destroyWindow(HWND hwnd) = 0;
  // DefWindowProcW: for WM_INPUT it frees the raw buffer; 0.
  virtual LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // cbSize must be kRawInputDeviceSize. RIDEV_INPUTSINK needs a target window, RIDEV_REMOVE
  // needs none. WM_INPUT reaches the target's thread for every mouse or keyboard event,
  // swallowed by a hook or not.
  virtual Result<void> registerRawInputDevices(std::span<const RAWINPUTDEVICE> devices, UINT cbSize) = 0;
  // RID_INPUT or RID_HEADER; headerSize must be kRawInputHeaderSize. An empty `data` asks for
  // the size; otherwise the bytes copied. Fails with ERROR_INSUFFICIENT_BUFFER for a short
  // buffer and ERROR_INVALID_HANDLE once the buffer is gone (DefWindowProcW, or long ago).
  virtual Result<UINT> getRawInputData(HRAWINPUT input, UINT command, std::span<std::byte> data,
                                       UINT headerSize) = 0;
};

}  // namespace vrel::win
