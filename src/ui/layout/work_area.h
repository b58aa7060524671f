// The work area and DPI of the screen the main window is on (or, without a window, the
// screen under the mouse pointer), and the scaling of logical 96-DPI units to pixels.
#pragma once

#include "win/interface_desktop.h"

namespace vrel::ui {

struct WorkArea {
  win::RECT rect;  // the screen without the taskbar
  win::UINT dpi = 96;
};

// 1024 × 768 at 0,0 when the screen cannot be read; 96 when no DPI function answers.
WorkArea mainWorkArea(win::InterfaceDesktop& desktop, win::HWND hwnd);

// (value × dpi + 48) / 96, rounded to nearest; a DPI of 0 counts as 96.
int dpiPixels(int value, win::UINT dpi);

}  // namespace vrel::ui
