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
// are drawn without the style, as the simulated desktop draws them.
void adjustNewControl(HWND hwnd, std::u16string_view className, DWORD style);

}  // namespace vrel::win::system
