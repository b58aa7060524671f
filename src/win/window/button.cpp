// Buttons and static labels.
#include "win/window/control_support.h"

namespace vrel::win::controls {

namespace {

struct ButtonData : ControlData {
  WPARAM check = BST_UNCHECKED;
  bool pressed = false;  // the mouse or the space bar holds it down
};

bool isCheckLike(DWORD style) {
  DWORD type = style & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void click(Desktop& d, HWND hwnd, ButtonData& b) {
  const DWORD type = styleOf(d, hwnd) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) b.check = b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (type == BS_AUTORADIOBUTTON) {
    b.check = BST_CHECKED;
    // The other automatic radio buttons of the parent go out.
    d.enumChildWindows(d.getAncestor(hwnd, GA_PARENT), [&](HWND sibling) {
      if (sibling != hwnd && d.getAncestor(sibling, GA_PARENT) == d.getAncestor(hwnd, GA_PARENT) &&
          (styleOf(d, sibling) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
        d.sendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      return true;
    });
  }
  (void)d.invalidateRect(hwnd, nullptr, true);
  notifyParent(d, hwnd, BN_CLICKED);
}

}  // namespace

LRESULT buttonProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto b = WindowAccess::control<ButtonData>(d, hwnd);
  switch (msg) {
    case BM_GETCHECK:
      return static_cast<LRESULT>(b->check);
    case BM_SETCHECK:
      b->check = wParam;
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    case BM_GETSTATE:
      return static_cast<LRESULT>(b->check) | (b->pressed ? BST_PUSHED : 0) | (d.getFocus() == hwnd ? BST_FOCUS : 0);
    case BM_CLICK:
      click(d, hwnd, *b);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      d.setFocus(hwnd);
      b->pressed = true;
      d.setCapture(hwnd);
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_LBUTTONUP: {
      if (!b->pressed) return 0;
      b->pressed = false;
      (void)d.releaseCapture();
      RECT client = d.getClientRect(hwnd).value_or(RECT{});
      int x = GET_X_LPARAM(lParam);
      int y = GET_Y_LPARAM(lParam);
      if (x >= 0 && y >= 0 && x < client.right && y < client.bottom) click(d, hwnd, *b);
      return 0;
    }
    case WM_CAPTURECHANGED:
      b->pressed = false;
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) b->pressed = true;
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && b->pressed) {
        b->pressed = false;
        click(d, hwnd, *b);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_PAINT: {
      const DWORD style = styleOf(d, hwnd);
      if ((style & BS_TYPEMASK) != BS_OWNERDRAW) {
        paintWithColours(d, hwnd, isCheckLike(style) ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN);
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = d.beginPaint(hwnd, ps);
      UINT state = (b->pressed ? ODS_SELECTED : 0) | (d.getFocus() == hwnd ? ODS_FOCUS : 0);
      drawItem(d, hwnd, dc, ODT_BUTTON, 0, state, d.getClientRect(hwnd).value_or(RECT{}), 0);
      d.endPaint(hwnd, ps);
      return 0;
    }
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT staticProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      // A label lets the mouse through to what lies beneath it, as on Windows.
      return (styleOf(d, hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_SETTEXT: {
      LRESULT done = d.defWindowProc(hwnd, msg, wParam, lParam);
      (void)d.invalidateRect(hwnd, nullptr, true);
      return done;
    }
    case WM_PAINT: {
      if ((styleOf(d, hwnd) & SS_TYPEMASK) != SS_OWNERDRAW) {
        paintWithColours(d, hwnd, WM_CTLCOLORSTATIC);
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = d.beginPaint(hwnd, ps);
      drawItem(d, hwnd, dc, ODT_STATIC, 0, 0, d.getClientRect(hwnd).value_or(RECT{}), 0);
      d.endPaint(hwnd, ps);
      return 0;
    }
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace vrel::win::controls
