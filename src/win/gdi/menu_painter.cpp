// Popup menus as the screen shows them while they are open: the system draws them on their
// own, over every window, in the message font of the monitor they open on.
#include <algorithm>

#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/window/window_access.h"

namespace vrel::win {

namespace {

// Logical sizes of a menu at 96 DPI: a row, a separator's row, the check column before the
// text and the room after it.
constexpr int kRowHeight = 22;
constexpr int kSeparatorHeight = 9;
constexpr int kTextLeft = 28;
constexpr int kTextRight = 28;

int scaled(int value, UINT dpi) { return (value * int(dpi) + 48) / 96; }

bool isSeparator(const MenuItem& item) { return (item.flags & MF_SEPARATOR) != 0; }
bool isGreyed(const MenuItem& item) { return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0; }

}  // namespace

void Graphics::paintOpenMenus(gdi::Surface& out, POINT origin) {
  std::vector<ShownBox> open;
  {
    DesktopState& ds = WindowAccess::state(desktop_);
    std::lock_guard lock(ds.mu);
    for (const ShownBox& box : ds.boxes) {
      if (box.kind == "menu" && !box.answer) open.push_back(box);
    }
  }
  const POINT cursor = desktop_.getCursorPos().value_or(POINT{-1, -1});
  for (const ShownBox& menu : open) {
    const HMONITOR monitor = desktop_.monitorFromPoint(menu.at, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = desktop_.getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI).value_or(std::pair{kDefaultDpi, kDefaultDpi}).first;
    const auto info = desktop_.getMonitorInfo(monitor);
    const RECT screen = info ? info->rcMonitor : RECT{0, 0, 1920, 1080};
    auto dc = createCompatibleDC(HDC{});
    if (!dc) continue;
    selectObject(*dc, messageFont(dpi));
    std::vector<RECT> rows;  // in the menu
    int width = scaled(120, dpi), y = 1;
    for (const MenuItem& item : menu.items) {
      const int height = scaled(isSeparator(item) ? kSeparatorHeight : kRowHeight, dpi);
      rows.push_back(RECT{1, y, 0, y + height});
      y += height;
      if (!isSeparator(item)) {
        const SIZE text = getTextExtentPoint32(*dc, item.text).value_or(SIZE{});
        width = std::max(width, scaled(kTextLeft + kTextRight, dpi) + text.cx + 2);
      }
    }
    const int height = y + 1;
    for (RECT& row : rows) row.right = width - 1;
    // As TrackPopupMenu places it: at the point, turned to the left or upwards where it would
    // leave the monitor.
    POINT at = menu.at;
    if (at.x + width > screen.right) at.x -= width;
    if (at.y + height > screen.bottom) at.y -= height;
    at.x = std::max(at.x, screen.left);
    at.y = std::max(at.y, screen.top);

    auto bitmap = createCompatibleBitmap(*dc, width, height);
    if (!bitmap) {
      deleteDC(*dc);
      continue;
    }
    const HGDIOBJ previous = selectObject(*dc, *bitmap);
    fillRect(*dc, RECT{0, 0, width, height}, getSysColorBrush(COLOR_BTNSHADOW));
    fillRect(*dc, RECT{1, 1, width - 1, height - 1}, getSysColorBrush(COLOR_MENU));
    setBkMode(*dc, TRANSPARENT);
    for (size_t i = 0; i < menu.items.size(); ++i) {
      const MenuItem& item = menu.items[i];
      const RECT row = rows[i];
      if (isSeparator(item)) {
        const int mid = (row.top + row.bottom) / 2;
        fillRect(*dc, RECT{row.left + scaled(kTextLeft, dpi) - 4, mid, row.right - 2, mid + 1},
                 getSysColorBrush(COLOR_BTNSHADOW));
        continue;
      }
      // The item under the pointer is highlighted, a greyed one too, as the system does.
      const bool hot = cursor.x >= at.x + row.left && cursor.x < at.x + row.right && cursor.y >= at.y + row.top &&
                       cursor.y < at.y + row.bottom;
      if (hot) fillRect(*dc, row, getSysColorBrush(COLOR_HIGHLIGHT));
      setTextColor(*dc, getSysColor(isGreyed(item) ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      if (item.flags & MF_CHECKED) {
        RECT check{row.left, row.top, row.left + scaled(kTextLeft, dpi), row.bottom};
        drawText(*dc, u"✓", check, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      RECT text{row.left + scaled(kTextLeft, dpi), row.top, row.right - scaled(kTextRight, dpi), row.bottom};
      drawText(*dc, item.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    {
      std::lock_guard lock(s_->mu);
      if (gdi::GdiObject* drawn = s_->object(*bitmap); drawn != nullptr && drawn->bitmap) {
        gdi::copy(out, at.x - origin.x, at.y - origin.y, width, height, *drawn->bitmap, 0, 0, out.bounds());
      }
    }
    selectObject(*dc, previous);
    deleteObject(*bitmap);
    deleteDC(*dc);
  }
}

}  // namespace vrel::win
