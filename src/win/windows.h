// Windows of a program and their messages: SendMessageW, Get/SetWindowLongPtrW, window texts,
// ids and families, geometry (SetWindowPos, MoveWindow, deferred positioning, scroll bars),
// focus and mouse capture, the painting bookkeeping (InvalidateRect, UpdateWindow,
// RedrawWindow, BeginPaint/EndPaint), timers, subclassing (SetWindowSubclass), the keyboard
// state of the messages taken (GetKeyState, GetMessageExtraInfo), dialogs built from
// in-memory templates and message boxes.
//
// Members are the Windows names in camelCase. What Windows does unasked, the stand-in does too:
// CreateWindowExW sends WM_CREATE and then WM_SIZE and WM_MOVE inside the call; a window's
// own scroll bars take their width out of its client area, and showing or hiding one sends
// WM_SIZE at once; DestroyWindow sends WM_DESTROY to the window and then its children, and
// WM_NCDESTROY to the children and then the window. Standard controls ("BUTTON", "EDIT",
// "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR", "msctls_trackbar32") and the dialog class
// "#32770" need no registration (win/controls.h tells what each does).
//
// Input reaches windows through the thread's queue: a mouse event goes to the window with the
// capture, else to the window under the cursor (WM_NCHITTEST decides, HTTRANSPARENT passing it
// on), with signed 16-bit client coordinates, double clicks for classes with CS_DBLCLKS and
// activation as WM_MOUSEACTIVATE answers; a key goes to the focus of the foreground window's
// thread. Painting itself is not this layer's: BeginPaint hands a device context to draw
// on (on the simulated desktop, from its paint surfaces: win/paint_surfaces.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class Windows {
 public:
  virtual ~Windows() = default;

  // SendMessageW: runs the window procedure (through its subclasses) and answers its result.
  // For a window of another thread of this program the message waits until that thread takes
  // messages; 0 for a window that does not exist. The system delivers to another program's
  // windows too; the simulated desktop does not carry messages between processes and answers 0.
  virtual LRESULT sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // GWL_STYLE, GWL_EXSTYLE, GWLP_ID, GWLP_USERDATA, GWLP_HINSTANCE, GWLP_HWNDPARENT.
  virtual Result<int64_t> getWindowLongPtr(HWND hwnd, int index) = 0;
  // The previous value. A style change makes no message (SetWindowPos with SWP_FRAMECHANGED
  // would); WS_VISIBLE and the scroll bars follow it.
  virtual Result<int64_t> setWindowLongPtr(HWND hwnd, int index, int64_t value) = 0;
  // WM_SETTEXT and WM_GETTEXT through the window procedure.
  virtual Result<void> setWindowText(HWND hwnd, std::u16string_view text) = 0;
  virtual std::u16string getWindowText(HWND hwnd) = 0;
  virtual int getWindowTextLength(HWND hwnd) = 0;
  virtual HWND getDlgItem(HWND parent, int id) = 0;
  virtual int getDlgCtrlID(HWND hwnd) = 0;
  virtual Result<void> setDlgItemText(HWND parent, int id, std::u16string_view text) = 0;
  // True when the window was disabled before; WM_ENABLE when the state changes. Disabling the
  // focused window takes the focus away.
  virtual bool enableWindow(HWND hwnd, bool enable) = 0;
  virtual bool isWindowEnabled(HWND hwnd) = 0;
  virtual bool isWindow(HWND hwnd) = 0;
  virtual bool isChild(HWND parent, HWND hwnd) = 0;
  // GA_PARENT, GA_ROOT, GA_ROOTOWNER; kNoWindow for none.
  virtual HWND getAncestor(HWND hwnd, UINT flags) = 0;
  // The top-level windows of the computer, topmost first, until `each` answers false.
  virtual Result<void> enumWindows(const std::function<bool(HWND)>& each) = 0;
  // The children of `parent` and theirs, in z-order from the top.
  virtual void enumChildWindows(HWND parent, const std::function<bool(HWND)>& each) = 0;

  // The client area: 0, 0 and its size.
  virtual Result<RECT> getClientRect(HWND hwnd) = 0;
  // The window's rectangle on the screen.
  virtual Result<RECT> getWindowRect(HWND hwnd) = 0;
  virtual Result<POINT> clientToScreen(HWND hwnd, POINT point) = 0;
  virtual Result<POINT> screenToClient(HWND hwnd, POINT point) = 0;
  // SWP_* flags; a change of place or size sends WM_WINDOWPOSCHANGED, whose default handling
  // sends WM_MOVE and WM_SIZE. Positions of a child are in its parent's client area.
  virtual Result<void> setWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) = 0;
  virtual Result<void> moveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) = 0;
  // A batch of moves made together at EndDeferWindowPos. A failing DeferWindowPos frees the
  // batch, as Windows does, so later calls with its handle fail too.
  virtual Result<HDWP> beginDeferWindowPos(int count) = 0;
  virtual Result<HDWP> deferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                      UINT flags) = 0;
  virtual Result<void> endDeferWindowPos(HDWP batch) = 0;
  // SB_HORZ, SB_VERT or SB_BOTH: sets or clears WS_HSCROLL / WS_VSCROLL; the client area
  // changes by the bar's size and WM_SIZE comes before the call returns.
  virtual Result<void> showScrollBar(HWND hwnd, int bar, bool show) = 0;
  // The new position.
  virtual int setScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw) = 0;
  virtual Result<void> getScrollInfo(HWND hwnd, int bar, SCROLLINFO& info) = 0;

  // The previously focused window. WM_KILLFOCUS to it, then WM_SETFOCUS to the new one.
  virtual HWND setFocus(HWND hwnd) = 0;
  virtual HWND getFocus() = 0;
  virtual HWND getActiveWindow() = 0;
  // The mouse goes to `hwnd` until released; the previous holder gets WM_CAPTURECHANGED.
  virtual HWND setCapture(HWND hwnd) = 0;
  virtual Result<void> releaseCapture() = 0;
  virtual HWND getCapture() = 0;

  // The part of the window to repaint grows; WM_PAINT comes when the thread's queue is empty.
  virtual Result<void> invalidateRect(HWND hwnd, const RECT* rect, bool erase) = 0;
  virtual Result<void> validateRect(HWND hwnd, const RECT* rect) = 0;
  // WM_PAINT at once when something is to be repainted.
  virtual Result<void> updateWindow(HWND hwnd) = 0;
  // RDW_INVALIDATE, RDW_VALIDATE, RDW_ALLCHILDREN, RDW_UPDATENOW, RDW_ERASE, RDW_FRAME.
  virtual Result<void> redrawWindow(HWND hwnd, const RECT* rect, UINT flags) = 0;
  // The part to repaint, if any.
  virtual std::optional<RECT> getUpdateRect(HWND hwnd) = 0;
  // Validates what was to be repainted and hands a device context for it.
  virtual HDC beginPaint(HWND hwnd, PAINTSTRUCT& paint) = 0;
  virtual void endPaint(HWND hwnd, const PAINTSTRUCT& paint) = 0;

  // WM_TIMER every `milliseconds` (at least 10) on the desktop's clock; the same window and
  // id replaces the timer. The id.
  virtual Result<uint64_t> setTimer(HWND hwnd, uint64_t id, UINT milliseconds) = 0;
  virtual Result<void> killTimer(HWND hwnd, uint64_t id) = 0;

  // The procedure and id name a subclass; the same pair again changes its data. The last
  // installed runs first; defSubclassProc passes a message on to the next.
  virtual bool setWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id, uint64_t refData) = 0;
  virtual bool removeWindowSubclass(HWND hwnd, SUBCLASSPROC proc, uint64_t id) = 0;
  virtual LRESULT defSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // The key's state as the keyboard and mouse messages taken so far left it: bit 15 down,
  // bit 0 toggled.
  virtual int16_t getKeyState(int vk) = 0;
  // The extra information of the input behind the last message taken.
  virtual ULONG_PTR getMessageExtraInfo() = 0;

  // A modal dialog built from a standard in-memory template (DLGTEMPLATE and its items):
  // the owner is disabled while the dialog runs its own message loop; the result that
  // EndDialog gave. Fails with ERROR_INVALID_PARAMETER for a malformed template.
  virtual Result<intptr_t> dialogBoxIndirectParam(HINSTANCE instance, std::span<const std::byte> dialogTemplate,
                                                  HWND owner, DLGPROC proc, LPARAM initParam) = 0;
  virtual Result<void> endDialog(HWND dialog, intptr_t result) = 0;
  // Enter, Escape and Tab for the dialog; true when the message was the dialog's.
  virtual bool isDialogMessage(HWND dialog, const MSG& msg) = 0;
  // The box waits for the person's answer (win/driver.h) while the thread keeps dispatching
  // its messages; IDOK, IDCANCEL, IDYES or IDNO.
  virtual Result<int> messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) = 0;
};

}  // namespace vrel::win
