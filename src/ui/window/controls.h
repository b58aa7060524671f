// The main window's controls: made in one order at its creation, each recorded under its id
// (0 when its creation failed, and then skipped everywhere).
#pragma once

#include <string_view>

#include "ui/app.h"

namespace vrel::ui {

// Push buttons of both windows are drawn by the interface; check boxes keep their style.
win::DWORD ownerDrawnStyle(std::u16string_view className, win::DWORD style);

// One control of a window's creation table; which styles the table adds to `style` is its own.
struct ControlRow {
  int id;
  std::u16string_view className;
  const char* text;
  win::DWORD style;
  win::DWORD exStyle = 0;
};

// Creates one child of `parent`, records it in `controls` and gives it `font` when there is one.
win::HWND addControl(win::InterfaceDesktop& desktop, win::HWND parent, std::map<int, win::HWND>& controls, int id,
                     std::u16string_view className, std::string_view text, win::DWORD style, win::DWORD exStyle,
                     win::HGDIOBJ font, bool redraw);

// Every control of the main window, in order, with their first selections and limits; then
// the fonts, the page and the stored client size.
void createControls(App& app);

void setControlVisible(App& app, int id, bool visible);
void comboAdd(App& app, int id, std::string_view text);
void comboAddTo(win::InterfaceDesktop& desktop, win::HWND combo, std::string_view text);
// Replaces one item of a combo box in place, keeping its choice.
void comboSetItem(App& app, int id, int index, std::string_view text);

}  // namespace vrel::ui
