#include <cstddef>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::optionalFunction;

namespace {

static_assert(sizeof(::MONITORINFO) == sizeof(MONITORINFO) && offsetof(::MONITORINFO, rcWork) == offsetof(MONITORINFO, rcWork) &&
              offsetof(::MONITORINFO, dwFlags) == offsetof(MONITORINFO, dwFlags));

HMONITOR ours(::HMONITOR monitor) { return HMONITOR{reinterpret_cast<uintptr_t>(monitor)}; }
::HMONITOR native(HMONITOR monitor) { return reinterpret_cast<::HMONITOR>(static_cast<uintptr_t>(monitor)); }

RECT ours(const ::RECT& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

HMONITOR SystemDesktop::monitorFromPoint(POINT point, DWORD flags) {
  return ours(::MonitorFromPoint(::POINT{point.x, point.y}, flags));
}

HMONITOR SystemDesktop::monitorFromRect(const RECT& rect, DWORD flags) {
  const ::RECT r{rect.left, rect.top, rect.right, rect.bottom};
  return ours(::MonitorFromRect(&r, flags));
}

HMONITOR SystemDesktop::monitorFromWindow(HWND hwnd, DWORD flags) { return ours(::MonitorFromWindow(native(hwnd), flags)); }

Result<MONITORINFO> SystemDesktop::getMonitorInfo(HMONITOR monitor) {
  ::MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(native(monitor), &info)) return lastError();
  return MONITORINFO{sizeof info, ours(info.rcMonitor), ours(info.rcWork), info.dwFlags};
}

Result<UINT> SystemDesktop::getDpiForWindow(HWND hwnd) {
  using Function = ::UINT(WINAPI*)(::HWND);
  static const auto get = optionalFunction<Function>(L"user32.dll", "GetDpiForWindow");
  if (get == nullptr) return systemError(ERROR_PROC_NOT_FOUND);
  // 0 for a window that does not exist is the answer, as the interface has it.
  return get(native(hwnd));
}

Result<std::pair<UINT, UINT>> SystemDesktop::getDpiForMonitor(HMONITOR monitor, int type) {
  using Function = ::HRESULT(WINAPI*)(::HMONITOR, int, ::UINT*, ::UINT*);
  static const auto get = optionalFunction<Function>(L"shcore.dll", "GetDpiForMonitor");
  if (get == nullptr) return systemError(ERROR_PROC_NOT_FOUND);
  ::UINT x = 0, y = 0;
  if (const ::HRESULT hr = get(native(monitor), type, &x, &y); FAILED(hr)) return system::errorOfResult(hr);
  return std::pair<UINT, UINT>{x, y};
}

Result<int> SystemDesktop::getSystemMetricsForDpi(int index, UINT dpi) {
  using Function = int(WINAPI*)(int, ::UINT);
  static const auto get = optionalFunction<Function>(L"user32.dll", "GetSystemMetricsForDpi");
  if (get == nullptr) return systemError(ERROR_PROC_NOT_FOUND);
  // Some metrics are 0: only a cleared error that the call set again is a failure.
  ::SetLastError(0);
  const int value = get(index, dpi);
  if (value == 0 && ::GetLastError() != 0) return lastError();
  return value;
}

Result<void> SystemDesktop::setCurrentProcessExplicitAppUserModelID(std::u16string_view id) {
  using Function = ::HRESULT(WINAPI*)(const wchar_t*);
  static const auto set = optionalFunction<Function>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID");
  if (set == nullptr) return systemError(ERROR_PROC_NOT_FOUND);
  const std::u16string text(id);
  if (const ::HRESULT hr = set(system::wideOf(text)); FAILED(hr)) return system::errorOfResult(hr);
  return {};
}

}  // namespace vrel::win
