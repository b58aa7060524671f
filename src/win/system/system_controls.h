// What the system's own controls need on the Windows build, so that the interface's code stays
// the same on both desktops. Built only for Windows.
#pragma once

#include <string_view>

#include "win/types.h"

namespace vrel::win::system {

// Registers the common controls' classes that the interface makes (the trackbar's is missing
// until then); once per process.
void registerCommonControls();

// A check box or radio button of a visual style paints its label in the style's colour, not in
// the one WM_CTLCOLORSTATIC answers, which on a dark background is unreadable: such buttons
// are drawn without the style, as the simulated desktop draws them; and while disabled their label
// is painted in the grey text colour, not embossed.
void adjustNewControl(HWND hwnd, std::u16string_view className, DWORD style);
// The same for the controls of a dialog made from a template, which the system makes itself.
void adjustDialogControls(HWND dialog);

}  // namespace vrel::win::system
