// Monitors and DPI: MonitorFromPoint, MonitorFromRect, MonitorFromWindow, GetMonitorInfoW, and
// the functions that older systems lack: GetDpiForWindow, GetDpiForMonitor,
// GetSystemMetricsForDpi, SetCurrentProcessExplicitAppUserModelID (and
// SHQueryUserNotificationState, win/shell.h).
//
// Each monitor has its full and its work rectangle and a DPI (96 unless the desktop is told
// otherwise). A test plays a system without one of the optional functions by failing it with
// ERROR_PROC_NOT_FOUND until cleared (Desktop::failCall with times 0): the caller looks the
// function up and finds nothing. The driver's change of the screens posts WM_DISPLAYCHANGE to
// the top-level windows, and a change of a monitor's DPI posts WM_DPICHANGED to the windows
// on it with the suggested rectangle (win/driver.h).
#pragma once

#include <string_view>
#include <utility>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

enum class HMONITOR : uint64_t {};

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr int MDT_EFFECTIVE_DPI = 0;
inline constexpr UINT kDefaultDpi = 96;

struct MONITORINFO {
  DWORD cbSize = 40;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};
static_assert(sizeof(MONITORINFO) == 40);

class Monitors {
 public:
  virtual ~Monitors() = default;

  // HMONITOR{} when no monitor matches and the flags ask for none.
  virtual HMONITOR monitorFromPoint(POINT point, DWORD flags) = 0;
  // The monitor that holds most of the rectangle.
  virtual HMONITOR monitorFromRect(const RECT& rect, DWORD flags) = 0;
  virtual HMONITOR monitorFromWindow(HWND hwnd, DWORD flags) = 0;
  virtual Result<MONITORINFO> getMonitorInfo(HMONITOR monitor) = 0;
  // The DPI of the monitor that holds most of the window; 0 for a window that does not exist.
  virtual Result<UINT> getDpiForWindow(HWND hwnd) = 0;
  // The horizontal and vertical DPI.
  virtual Result<std::pair<UINT, UINT>> getDpiForMonitor(HMONITOR monitor, int type) = 0;
  // The metric scaled to the DPI.
  virtual Result<int> getSystemMetricsForDpi(int index, UINT dpi) = 0;
  virtual Result<void> setCurrentProcessExplicitAppUserModelID(std::u16string_view id) = 0;
};

}  // namespace vrel::win
