// List boxes and drop-down-list combo boxes, which share their list of items.
#include <algorithm>

#include "unicode/unicode.h"
#include "win/window/control_support.h"

namespace vrel::win::controls {

namespace {

std::u16string copyText(LPARAM lParam) {
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  return text == nullptr ? std::u16string() : std::u16string(text);
}

bool lessNoCase(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    return unicode::simpleLower(x) < unicode::simpleLower(y);
  });
}

bool validIndex(const ListData& list, WPARAM index) { return index < list.items.size(); }

LRESULT copyItem(const ListData& list, WPARAM index, LPARAM out) {
  if (!validIndex(list, index)) return LB_ERR;
  const std::u16string& text = list.items[index].text;
  auto* buffer = reinterpret_cast<char16_t*>(out);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<LRESULT>(text.size());
}

// The row at a client point: its index, and whether the point lies outside every row.
LRESULT itemFromPoint(const ListData& list, const RECT& client, int x, int y) {
  const int count = static_cast<int>(list.items.size());
  int row = y < 0 ? list.top - 1 : list.top + y / std::max(list.itemHeight, 1);
  bool outside = x < 0 || x >= client.right || y < 0 || y >= client.bottom || row >= count;
  int index = std::clamp(row, 0, std::max(count - 1, 0));
  return MAKELPARAM(static_cast<uint16_t>(index), outside ? 1 : 0);
}

// Moves the selection by a key; the new row, or -1 when nothing moved.
int keyRow(const ListData& list, WPARAM vk, int pageRows) {
  const int count = static_cast<int>(list.items.size());
  if (count == 0) return -1;
  int row = list.selected;
  switch (vk) {
    case VK_UP: row = row <= 0 ? 0 : row - 1; break;
    case VK_DOWN: row = row < 0 ? 0 : std::min(row + 1, count - 1); break;
    case VK_HOME: row = 0; break;
    case VK_END: row = count - 1; break;
    case VK_PRIOR: row = std::max(row - pageRows, 0); break;
    case VK_NEXT: row = std::min(std::max(row, 0) + pageRows, count - 1); break;
    default: return -1;
  }
  return row == list.selected ? -1 : row;
}

// The height of a line in the control's font; a stand-in line without a drawing layer.
int lineHeight(Desktop& d, HWND hwnd) {
  const auto font = HGDIOBJ{static_cast<uint64_t>(d.sendMessage(hwnd, WM_GETFONT, 0, 0))};
  auto surfaces = WindowAccess::surfaces(d);
  const std::optional<int> height = surfaces ? surfaces->fontHeight(font) : std::nullopt;
  return std::max(height.value_or(16), 1);
}

// A drop-down combo box is as high as its field whatever height it is given (that height is
// its open list's); the field, and the list's rows, follow the font. The bars it is made with
// are its list's, not its field's.
void fitComboField(Desktop& d, HWND hwnd, ListData& list) {
  if ((styleOf(d, hwnd) & 0x3) == CBS_SIMPLE) return;
  const int line = lineHeight(d, hwnd);
  list.itemHeight = line;
  list.fieldHeight = line + 2;
  int width = 0;
  {
    DesktopState& s = WindowAccess::state(d);
    std::lock_guard lock(s.mu);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return;
    WindowEntry& w = it->second;
    w.classHeight = list.fieldHeight + 6;
    w.vScroll.shown = w.hScroll.shown = false;
    width = w.rect.right - w.rect.left;
  }
  (void)WindowAccess::place(d, hwnd, 0, 0, width, list.fieldHeight + 6,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A list box made with WS_VSCROLL shows the bar only while its rows overflow it, as Windows
// does; the bar's range and page follow the rows.
void fitListScrollBar(Desktop& d, HWND hwnd, const ListData& list) {
  if (!list.scrollBar) return;
  const int rows = static_cast<int>(list.items.size());
  const int height = d.getClientRect(hwnd).value_or(RECT{}).bottom;
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = std::max(rows - 1, 0);
  info.nPage = static_cast<UINT>(std::max(height / std::max(list.itemHeight, 1), 0));
  info.nPos = list.top;
  d.setScrollInfo(hwnd, SB_VERT, info, false);
  const bool overflow = int64_t{rows} * list.itemHeight > height;
  DesktopState& s = WindowAccess::state(d);
  std::lock_guard lock(s.mu);
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || it->second.vScroll.shown == overflow) return;
  WindowEntry& w = it->second;
  w.vScroll.shown = overflow;
  w.style = overflow ? w.style | WS_VSCROLL : w.style & ~WS_VSCROLL;
  if (w.visible) w.update = RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

}  // namespace

std::optional<LRESULT> listMessage(ListData& list, UINT msg, WPARAM wParam, LPARAM lParam, bool sorted) {
  switch (msg) {
    case LB_ADDSTRING: {
      ListItem item{copyText(lParam), 0};
      auto at = list.items.end();
      if (sorted) {
        at = std::upper_bound(list.items.begin(), list.items.end(), item,
                              [](const ListItem& a, const ListItem& b) { return lessNoCase(a.text, b.text); });
      }
      auto index = at - list.items.begin();
      list.items.insert(at, std::move(item));
      if (list.selected >= index) ++list.selected;
      return index;
    }
    case LB_INSERTSTRING: {
      auto index = static_cast<int64_t>(static_cast<int32_t>(wParam));
      if (index < 0) index = static_cast<int64_t>(list.items.size());
      if (index > static_cast<int64_t>(list.items.size())) return LB_ERR;
      list.items.insert(list.items.begin() + index, ListItem{copyText(lParam), 0});
      if (list.selected >= index) ++list.selected;
      return index;
    }
    case LB_DELETESTRING: {
      if (!validIndex(list, wParam)) return LB_ERR;
      list.items.erase(list.items.begin() + static_cast<int64_t>(wParam));
      if (list.selected == static_cast<int>(wParam)) {
        list.selected = -1;
      } else if (list.selected > static_cast<int>(wParam)) {
        --list.selected;
      }
      return static_cast<LRESULT>(list.items.size());
    }
    case LB_RESETCONTENT:
      list.items.clear();
      list.selected = -1;
      list.top = 0;
      return 0;
    case LB_SETCURSEL:
      // No notification: only the person's choice tells the parent.
      if (!validIndex(list, wParam)) {
        list.selected = -1;
        return LB_ERR;
      }
      list.selected = static_cast<int>(wParam);
      return list.selected;
    case LB_GETCURSEL:
      return list.selected < 0 ? LB_ERR : list.selected;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(list.items.size());
    case LB_GETTEXT:
      return copyItem(list, wParam, lParam);
    case LB_GETTEXTLEN:
      return validIndex(list, wParam) ? static_cast<LRESULT>(list.items[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA:
      return validIndex(list, wParam) ? static_cast<LRESULT>(list.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!validIndex(list, wParam)) return LB_ERR;
      list.items[wParam].data = static_cast<ULONG_PTR>(lParam);
      return 0;
    default:
      return std::nullopt;
  }
}

LRESULT listBoxProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto list = WindowAccess::control<ListData>(d, hwnd);
  const DWORD style = styleOf(d, hwnd);
  const bool notify = style & LBS_NOTIFY;
  if (auto answer = listMessage(*list, msg, wParam, lParam, style & LBS_SORT)) {
    fitListScrollBar(d, hwnd, *list);
    (void)d.invalidateRect(hwnd, nullptr, true);
    return *answer;
  }
  const RECT client = d.getClientRect(hwnd).value_or(RECT{});
  switch (msg) {
    case WM_CREATE:
      list->scrollBar = style & WS_VSCROLL;
      fitListScrollBar(d, hwnd, *list);
      return 0;
    case WM_SIZE:
      fitListScrollBar(d, hwnd, *list);
      return 0;
    case WM_SETFONT:
      d.defWindowProc(hwnd, msg, wParam, lParam);
      // Rows the list box draws itself are one line of its font high, as on Windows.
      if (!(style & LBS_OWNERDRAWFIXED)) {
        list->itemHeight = lineHeight(d, hwnd);
        fitListScrollBar(d, hwnd, *list);
        (void)d.invalidateRect(hwnd, nullptr, true);
      }
      return 0;
    case LB_SETITEMHEIGHT:
      if (lParam < 1 || lParam > 255) return LB_ERR;
      list->itemHeight = static_cast<int>(lParam);
      fitListScrollBar(d, hwnd, *list);
      return 0;
    case LB_GETITEMHEIGHT:
      return list->itemHeight;
    case LB_GETTOPINDEX:
      return list->top;
    case LB_SETTOPINDEX:
      if (wParam >= list->items.size() && !list->items.empty()) return LB_ERR;
      list->top = static_cast<int>(wParam);
      fitListScrollBar(d, hwnd, *list);
      return 0;
    case LB_GETITEMRECT: {
      if (wParam >= list->items.size()) return LB_ERR;
      int y = (static_cast<int>(wParam) - list->top) * list->itemHeight;
      *reinterpret_cast<RECT*>(lParam) = RECT{0, y, client.right, y + list->itemHeight};
      return 1;
    }
    case LB_ITEMFROMPOINT:
      return itemFromPoint(*list, client, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    case WM_LBUTTONDOWN: {
      d.setFocus(hwnd);
      LRESULT at = itemFromPoint(*list, client, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (HIWORD(at) != 0 || LOWORD(at) == list->selected) return 0;
      list->selected = LOWORD(at);
      (void)d.invalidateRect(hwnd, nullptr, true);
      if (notify) notifyParent(d, hwnd, LBN_SELCHANGE);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      LRESULT at = itemFromPoint(*list, client, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (HIWORD(at) == 0 && notify) notifyParent(d, hwnd, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      int row = keyRow(*list, wParam, std::max(client.bottom / std::max(list->itemHeight, 1), 1));
      if (row < 0) return 0;
      list->selected = row;
      (void)d.invalidateRect(hwnd, nullptr, true);
      if (notify) notifyParent(d, hwnd, LBN_SELCHANGE);
      return 0;
    }
    case WM_GETDLGCODE:
      return 0x0001 | 0x0080;  // arrows, characters
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_PAINT: {
      if (!(style & LBS_OWNERDRAWFIXED)) {
        paintWithColours(d, hwnd, WM_CTLCOLORLISTBOX);
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = d.beginPaint(hwnd, ps);
      // The parent's brush fills what the rows leave, as the list box erases its background.
      if (HWND parent = d.getAncestor(hwnd, GA_PARENT); parent != kNoWindow) {
        const LRESULT brush = d.sendMessage(parent, WM_CTLCOLORLISTBOX, static_cast<WPARAM>(dc), static_cast<LPARAM>(hwnd));
        if (auto surfaces = WindowAccess::surfaces(d); surfaces && brush != 0) {
          surfaces->eraseBackground(hwnd, dc, HBRUSH{static_cast<uint64_t>(brush)});
        }
      }
      const bool focused = d.getFocus() == hwnd;
      for (int i = list->top; i < static_cast<int>(list->items.size()); ++i) {
        int y = (i - list->top) * list->itemHeight;
        if (y >= client.bottom) break;
        UINT state = (i == list->selected ? ODS_SELECTED : 0) | (focused && i == list->selected ? ODS_FOCUS : 0);
        drawItem(d, hwnd, dc, ODT_LISTBOX, static_cast<UINT>(i), state, RECT{0, y, client.right, y + list->itemHeight},
                 list->items[i].data);
      }
      d.endPaint(hwnd, ps);
      return 0;
    }
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT comboBoxProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto list = WindowAccess::control<ListData>(d, hwnd);
  // The combo box messages are the list box's, numbered apart.
  static constexpr std::pair<UINT, UINT> kAsList[] = {
      {CB_ADDSTRING, LB_ADDSTRING},       {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_DELETESTRING, LB_DELETESTRING},
      {CB_RESETCONTENT, LB_RESETCONTENT}, {CB_SETCURSEL, LB_SETCURSEL},       {CB_GETCURSEL, LB_GETCURSEL},
      {CB_GETCOUNT, LB_GETCOUNT},         {CB_GETLBTEXT, LB_GETTEXT},         {CB_GETLBTEXTLEN, LB_GETTEXTLEN},
      {CB_GETITEMDATA, LB_GETITEMDATA},   {CB_SETITEMDATA, LB_SETITEMDATA},
  };
  for (const auto& [combo, asList] : kAsList) {
    if (msg != combo) continue;
    LRESULT answer = listMessage(*list, asList, wParam, lParam, false).value_or(CB_ERR);
    (void)d.invalidateRect(hwnd, nullptr, true);
    return answer;
  }
  const RECT client = d.getClientRect(hwnd).value_or(RECT{});
  auto choose = [&](int row) {
    if (row < 0 || row == list->selected) return;
    list->selected = row;
    (void)d.invalidateRect(hwnd, nullptr, true);
    notifyParent(d, hwnd, CBN_SELCHANGE);
  };
  switch (msg) {
    case WM_CREATE:
      fitComboField(d, hwnd, *list);
      return 0;
    case WM_SETFONT:
      d.defWindowProc(hwnd, msg, wParam, lParam);
      fitComboField(d, hwnd, *list);
      return 0;
    case CB_GETITEMHEIGHT:
      return static_cast<int32_t>(wParam) == -1 ? list->fieldHeight : list->itemHeight;
    case WM_GETTEXTLENGTH:
      return list->selected < 0 ? 0 : static_cast<LRESULT>(list->items[list->selected].text.size());
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      std::u16string text = list->selected < 0 ? u"" : list->items[list->selected].text;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      size_t n = std::min<size_t>(text.size(), wParam - 1);
      std::copy_n(text.begin(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case CB_SHOWDROPDOWN:
      list->dropped = wParam != 0;
      if (list->dropped) {
        d.setCapture(hwnd);
      } else if (d.getCapture() == hwnd) {
        (void)d.releaseCapture();
      }
      return 1;
    case CB_GETDROPPEDSTATE:
      return list->dropped ? 1 : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!list->dropped) {
        d.setFocus(hwnd);
        d.sendMessage(hwnd, CB_SHOWDROPDOWN, 1, 0);
        return 0;
      }
      // The open list lies below the box, one row per item; the box holds the capture.
      int x = GET_X_LPARAM(lParam);
      int y = GET_Y_LPARAM(lParam) - client.bottom;
      int row = y >= 0 ? y / std::max(list->itemHeight, 1) : -1;
      d.sendMessage(hwnd, CB_SHOWDROPDOWN, 0, 0);
      if (x >= 0 && x < client.right && row >= 0 && row < static_cast<int>(list->items.size())) choose(row);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
        d.sendMessage(hwnd, CB_SHOWDROPDOWN, 0, 0);
        return 0;
      }
      choose(keyRow(*list, wParam, 8));
      return 0;
    case WM_CAPTURECHANGED:
      list->dropped = false;
      return 0;
    case WM_GETDLGCODE:
      return 0x0001;  // arrows
    case WM_PAINT:
      paintWithColours(d, hwnd, WM_CTLCOLOREDIT);
      return 0;
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace vrel::win::controls
