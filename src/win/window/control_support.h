// What the standard controls share: their classes' procedures, and how a control tells its
// parent (WM_COMMAND, WM_CTLCOLOR*, WM_DRAWITEM).
#pragma once

#include <string>
#include <vector>

#include "win/desktop.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win::controls {

LRESULT buttonProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT staticProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT editProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT listBoxProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT comboBoxProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT trackbarProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT scrollBarProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT dialogProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The cue an edit shows now, as Windows does: a single-line edit without text shows it unless
// it has the focus and the cue was not set to show then too; empty when none shows.
std::u16string editCueShown(Desktop& d, HWND edit);

// WM_COMMAND to the control's parent: its id, the code, itself.
void notifyParent(Desktop& d, HWND control, uint16_t code);
// WM_HSCROLL or WM_VSCROLL to the parent, the control in lParam.
void scrollParent(Desktop& d, HWND control, bool vertical, WPARAM code);
// Asks the parent for the control's colours while it paints, as every standard control does.
void paintWithColours(Desktop& d, HWND control, UINT ctlColor);
// Asks the parent to draw the owner-drawn control's item.
void drawItem(Desktop& d, HWND control, HDC dc, UINT type, UINT item, UINT state, RECT rect, ULONG_PTR data);

DWORD styleOf(Desktop& d, HWND hwnd);

// The items of a list box or of a combo box's list.
struct ListItem {
  std::u16string text;
  ULONG_PTR data = 0;
};
struct ListData : ControlData {
  std::vector<ListItem> items;
  int selected = -1;
  int top = 0;
  int itemHeight = 16;
  bool dropped = false;     // a combo box's list is open
  int fieldHeight = 0;      // a drop-down combo box's selection field, inside its edges
  bool scrollBar = false;   // a list box made with WS_VSCROLL, which shows it while its rows overflow
};

// The list messages that list boxes and combo boxes share (LB_* numbering); nullopt for
// another message.
std::optional<LRESULT> listMessage(ListData& list, UINT msg, WPARAM wParam, LPARAM lParam, bool sorted);

}  // namespace vrel::win::controls
