// The foreground window and facts about windows and processes: GetForegroundWindow,
// SetForegroundWindow, GetWindowThreadProcessId, GetKeyboardLayout, WindowFromPoint,
// GetCurrentProcessId, QueryFullProcessImageNameW (with its OpenProcess), SetPriorityClass (of
// GetCurrentProcess), SetWinEventHook,
// UnhookWinEvent, ShowWindow, ShowWindowAsync, IsIconic, IsWindowVisible,
// SetLayeredWindowAttributes, GetClassNameW, GetParent, GetGUIThreadInfo, GetWindowsDirectoryW.
//
// WinEvent hooks are out of context: the procedure runs on the installing thread while it
// pumps its queue. This stand-in raises EVENT_SYSTEM_FOREGROUND, and
// EVENT_OBJECT_LOCATIONCHANGE when another program moves one of its windows.
#pragma once

#include <string>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

struct WindowThreadProcess {
  DWORD threadId = 0;  // 0 for an unknown window
  DWORD processId = 0;
};

class Foreground {
 public:
  virtual ~Foreground() = default;

  // kNoWindow when no window has the foreground.
  virtual HWND getForegroundWindow() = 0;
  virtual Result<void> setForegroundWindow(HWND hwnd) = 0;
  virtual WindowThreadProcess getWindowThreadProcessId(HWND hwnd) = 0;
  // The thread's layout; kLayoutUnitedStates unless a test gave it another; HKL{0} for a
  // thread that does not exist.
  virtual HKL getKeyboardLayout(DWORD threadId) = 0;
  // The topmost visible window containing the point; message-only windows never.
  virtual HWND windowFromPoint(POINT point) = 0;
  virtual DWORD getCurrentProcessId() = 0;
  // The process's full image name, e.g. u"C:\\Games\\cs2.exe" for a test's process; fails
  // with ERROR_INVALID_PARAMETER for a process that does not exist.
  virtual Result<std::u16string> queryFullProcessImageName(DWORD processId) = 0;
  // The scheduling class of this process (*_PRIORITY_CLASS; another value:
  // ERROR_INVALID_PARAMETER). The stand-in records it for the driver and schedules nothing.
  virtual Result<void> setPriorityClass(DWORD priorityClass) = 0;

  // idProcess and idThread 0: every process and thread.
  virtual Result<HWINEVENTHOOK> setWinEventHook(DWORD eventMin, DWORD eventMax, HINSTANCE module, WINEVENTPROC proc,
                                                DWORD idProcess, DWORD idThread, DWORD flags) = 0;
  virtual Result<void> unhookWinEvent(HWINEVENTHOOK hook) = 0;
  // SW_* commands, for this program's windows and others'; true when the window was visible.
  virtual bool showWindow(HWND hwnd, int cmdShow) = 0;
  // The same, without waiting for the window's thread; true when the request was taken.
  virtual bool showWindowAsync(HWND hwnd, int cmdShow) = 0;
  virtual bool isIconic(HWND hwnd) = 0;
  virtual bool isWindowVisible(HWND hwnd) = 0;
  // Only for a window made with WS_EX_LAYERED (ERROR_INVALID_PARAMETER otherwise).
  virtual Result<void> setLayeredWindowAttributes(HWND hwnd, DWORD colorKey, uint8_t alpha, DWORD flags) = 0;
  // The whole name; ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
  virtual Result<std::u16string> getClassName(HWND hwnd) = 0;
  // kNoWindow for a top-level window without owner.
  virtual Result<HWND> getParent(HWND hwnd) = 0;
  // threadId 0: the foreground window's thread. info.cbSize must be kGuiThreadInfoSize (else
  // ERROR_INVALID_PARAMETER, also for a thread that does not exist). Fills the flags, the active
  // and the focused window; the caret, capture and menu fields stay empty.
  virtual Result<void> getGUIThreadInfo(DWORD threadId, GUITHREADINFO& info) = 0;
  // The Windows folder, e.g. u"C:\\Windows".
  virtual Result<std::u16string> getWindowsDirectory() = 0;
};

}  // namespace vrel::win
