// Monitors, their work areas and DPIs, and the optional functions of newer systems.
#include <algorithm>

#include "win/desktop.h"
#include "win/errors.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

constexpr uint64_t kFirstMonitor = 0x10001;

HMONITOR handleOf(int index) { return index < 0 ? HMONITOR{} : HMONITOR{kFirstMonitor + static_cast<uint64_t>(index)}; }

}  // namespace

HMONITOR Desktop::monitorFromPoint(POINT point, DWORD flags) {
  std::lock_guard lock(s_->mu);
  return handleOf(s_->monitorOf(RECT{point.x, point.y, point.x, point.y}, flags));
}

HMONITOR Desktop::monitorFromRect(const RECT& rect, DWORD flags) {
  std::lock_guard lock(s_->mu);
  return handleOf(s_->monitorOf(rect, flags));
}

HMONITOR Desktop::monitorFromWindow(HWND hwnd, DWORD flags) {
  auto rect = getWindowRect(hwnd);
  if (!rect) return flags == MONITOR_DEFAULTTONULL ? HMONITOR{} : handleOf(0);
  return monitorFromRect(*rect, flags);
}

Result<MONITORINFO> Desktop::getMonitorInfo(HMONITOR monitor) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("GetMonitorInfoW")) return *err;
  const auto index = static_cast<uint64_t>(monitor) - kFirstMonitor;
  if (static_cast<uint64_t>(monitor) < kFirstMonitor || index >= s_->monitors.size()) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  return MONITORINFO{40, s_->monitors[index], s_->workAreas[index], index == 0 ? MONITORINFOF_PRIMARY : 0};
}

Result<UINT> Desktop::getDpiForWindow(HWND hwnd) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("GetDpiForWindow")) return *err;
  }
  auto rect = getWindowRect(hwnd);
  if (!rect) return UINT{0};
  std::lock_guard lock(s_->mu);
  return s_->dpis[static_cast<size_t>(s_->monitorOf(*rect, MONITOR_DEFAULTTONEAREST))];
}

Result<std::pair<UINT, UINT>> Desktop::getDpiForMonitor(HMONITOR monitor, int) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("GetDpiForMonitor")) return *err;
  }
  const auto index = static_cast<uint64_t>(monitor) - kFirstMonitor;
  std::lock_guard lock(s_->mu);
  if (static_cast<uint64_t>(monitor) < kFirstMonitor || index >= s_->monitors.size()) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  return std::pair{s_->dpis[index], s_->dpis[index]};
}

Result<int> Desktop::getSystemMetricsForDpi(int index, UINT dpi) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("GetSystemMetricsForDpi")) return *err;
  }
  int value = getSystemMetrics(index);
  // Sizes scale with the DPI; counts and positions do not.
  if (index == SM_CXVSCROLL || index == SM_CYHSCROLL || index == SM_CXDOUBLECLK || index == SM_CYDOUBLECLK) {
    return static_cast<int>((static_cast<int64_t>(value) * dpi + kDefaultDpi / 2) / kDefaultDpi);
  }
  return value;
}

Result<void> Desktop::setCurrentProcessExplicitAppUserModelID(std::u16string_view id) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("SetCurrentProcessExplicitAppUserModelID")) return *err;
  if (id.empty() || id.size() > 128) return systemError(ERROR_INVALID_PARAMETER);
  s_->appUserModelId = std::u16string(id);
  return ok();
}

void DesktopState::screensChanged(const std::vector<RECT>& before, const std::vector<UINT>& dpisBefore) {
  const RECT primary = monitors.front();
  const bool layoutChanged = before != monitors;
  for (auto& [h, w] : windows) {
    SimThread* t = thread(w.thread);
    if (t == nullptr || t->foreign || t->remote != nullptr || w.messageOnly || (w.style & WS_CHILD)) continue;
    if (layoutChanged) {
      postLocked(w.thread, h, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(static_cast<uint16_t>(primary.right - primary.left), static_cast<uint16_t>(primary.bottom - primary.top)));
    }
    const int index = monitorOf(w.rect, MONITOR_DEFAULTTONEAREST);
    const int indexBefore = monitorIndexIn(before, w.rect, MONITOR_DEFAULTTONEAREST);
    const UINT was = indexBefore >= 0 && static_cast<size_t>(indexBefore) < dpisBefore.size() ? dpisBefore[indexBefore]
                                                                                             : kDefaultDpi;
    const UINT now = dpis[static_cast<size_t>(index)];
    if (was == now) continue;
    const RECT& r = w.rect;
    w.dpiSuggestion = std::make_shared<RECT>(RECT{r.left, r.top, r.left + static_cast<int32_t>((r.right - r.left) * int64_t{now} / was),
                                                  r.top + static_cast<int32_t>((r.bottom - r.top) * int64_t{now} / was)});
    postLocked(w.thread, h, WM_DPICHANGED, MAKEWPARAM(static_cast<uint16_t>(now), static_cast<uint16_t>(now)),
               reinterpret_cast<LPARAM>(w.dpiSuggestion.get()));
  }
}

}  // namespace vrel::win
