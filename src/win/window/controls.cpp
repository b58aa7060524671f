// The system's window classes and what the standard controls share.
#include "win/desktop.h"
#include "win/window/control_support.h"

namespace vrel::win {

namespace {

// A system colour as a class brush: COLOR_BTNFACE + 1.
constexpr uint64_t kButtonFaceBrush = 15 + 1;

}  // namespace

void Desktop::registerSystemClasses() {
  struct System {
    std::u16string_view name;
    LRESULT (*proc)(Desktop&, HWND, UINT, WPARAM, LPARAM);
    UINT style;
  };
  const System classes[] = {
      {WC_BUTTON, controls::buttonProc, CS_DBLCLKS},     {WC_STATIC, controls::staticProc, 0},
      {WC_EDIT, controls::editProc, CS_DBLCLKS},         {WC_LISTBOX, controls::listBoxProc, CS_DBLCLKS},
      {WC_COMBOBOX, controls::comboBoxProc, CS_DBLCLKS}, {TRACKBAR_CLASS, controls::trackbarProc, 0},
      {WC_SCROLLBAR, controls::scrollBarProc, 0},        {WC_DIALOG, controls::dialogProc, 0},
  };
  std::lock_guard lock(s_->mu);
  for (const System& c : classes) {
    WNDPROC proc = [this, fn = c.proc](HWND h, UINT m, WPARAM w, LPARAM l) { return fn(*this, h, m, w, l); };
    // Dialogs erase with the button face, as the system's dialog class does.
    const HBRUSH background = c.name == WC_DIALOG ? HBRUSH{kButtonFaceBrush} : HBRUSH{};
    s_->classes.push_back(
        ClassEntry{std::u16string(c.name), HINSTANCE{}, s_->atomFor(c.name), proc, c.style, true, background});
  }
}

namespace controls {

DWORD styleOf(Desktop& d, HWND hwnd) { return static_cast<DWORD>(d.getWindowLongPtr(hwnd, GWL_STYLE).value_or(0)); }

void notifyParent(Desktop& d, HWND control, uint16_t code) {
  HWND parent = d.getAncestor(control, GA_PARENT);
  if (parent == kNoWindow) return;
  d.sendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(d.getDlgCtrlID(control)), code),
                static_cast<LPARAM>(control));
}

void scrollParent(Desktop& d, HWND control, bool vertical, WPARAM code) {
  HWND parent = d.getAncestor(control, GA_PARENT);
  if (parent == kNoWindow) return;
  d.sendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, code, static_cast<LPARAM>(control));
}

void paintWithColours(Desktop& d, HWND control, UINT ctlColor) {
  PAINTSTRUCT ps;
  HDC dc = d.beginPaint(control, ps);
  LRESULT brush = 0;
  if (HWND parent = d.getAncestor(control, GA_PARENT); parent != kNoWindow) {
    brush = d.sendMessage(parent, ctlColor, static_cast<WPARAM>(dc), static_cast<LPARAM>(control));
  }
  if (auto surfaces = WindowAccess::surfaces(d)) surfaces->paintControl(control, dc, HBRUSH{static_cast<uint64_t>(brush)});
  d.endPaint(control, ps);
}

void drawItem(Desktop& d, HWND control, HDC dc, UINT type, UINT item, UINT state, RECT rect, ULONG_PTR data) {
  HWND parent = d.getAncestor(control, GA_PARENT);
  if (parent == kNoWindow) return;
  if (!d.isWindowEnabled(control)) state |= ODS_DISABLED;
  DRAWITEMSTRUCT dis{type, static_cast<UINT>(d.getDlgCtrlID(control)), item, ODA_DRAWENTIRE, state, control, dc, rect, data};
  d.sendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
}

LRESULT scrollBarProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    paintWithColours(d, hwnd, WM_CTLCOLORSCROLLBAR);
    return 0;
  }
  return d.defWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace controls
}  // namespace vrel::win
