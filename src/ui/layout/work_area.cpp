#include "ui/layout/work_area.h"

namespace vrel::ui {
namespace {

win::UINT orDefault(win::UINT dpi) { return dpi == 0 ? win::kDefaultDpi : dpi; }

}  // namespace

WorkArea mainWorkArea(win::InterfaceDesktop& desktop, win::HWND hwnd) {
  win::HMONITOR monitor{};
  if (hwnd != win::kNoWindow) {
    monitor = desktop.monitorFromWindow(hwnd, win::MONITOR_DEFAULTTONEAREST);
  } else {
    const win::POINT cursor = desktop.getCursorPos().value_or(win::POINT{});
    monitor = desktop.monitorFromPoint(cursor, win::MONITOR_DEFAULTTONEAREST);
  }
  WorkArea area{win::RECT{0, 0, 1024, 768}, win::kDefaultDpi};
  if (auto info = desktop.getMonitorInfo(monitor)) area.rect = info->rcWork;
  // Systems without these functions fail them as not found: the DPI stays 96.
  if (hwnd != win::kNoWindow) {
    if (auto dpi = desktop.getDpiForWindow(hwnd)) {
      area.dpi = orDefault(*dpi);
      return area;
    }
  }
  if (auto dpi = desktop.getDpiForMonitor(monitor, win::MDT_EFFECTIVE_DPI)) area.dpi = orDefault(dpi->first);
  return area;
}

int dpiPixels(int value, win::UINT dpi) {
  return static_cast<int>((static_cast<int64_t>(value) * orDefault(dpi) + 48) / 96);
}

}  // namespace vrel::ui
