#include "ui/layout/console_scrollbar.h"

#include <algorithm>

#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {

void updateDiagnosticScrollbar(win::InterfaceDesktop& desktop, win::HWND console) {
  if (console == win::kNoWindow) return;
  win::RECT area;
  desktop.sendMessage(console, win::EM_GETRECT, 0, reinterpret_cast<win::LPARAM>(&area));
  const int64_t lines = desktop.sendMessage(console, win::EM_GETLINECOUNT, 0, 0);
  auto& gdi = desktop.gdi();
  auto dc = gdi.getDC(console);
  if (!dc) return;
  const auto font = static_cast<win::HGDIOBJ>(desktop.sendMessage(console, win::WM_GETFONT, 0, 0));
  const win::HGDIOBJ previous = gdi.selectObject(*dc, font);
  if (auto metrics = gdi.getTextMetrics(*dc)) {
    const bool needed = lines * metrics->tmHeight > std::max(area.bottom - area.top, 1);
    const bool shown = (desktop.getWindowLongPtr(console, win::GWL_STYLE).value_or(0) & win::WS_VSCROLL) != 0;
    if (needed != shown) (void)desktop.showScrollBar(console, win::SB_VERT, needed);
  }
  if (previous != win::HGDIOBJ{}) gdi.selectObject(*dc, previous);
  gdi.releaseDC(console, *dc);
}

}  // namespace vrel::ui
