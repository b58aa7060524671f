// The diagnostic console shows its vertical scroll bar only while its text overflows.
#pragma once

#include "win/interface_desktop.h"

namespace vrel::ui {

// Unchanged when the console's device context or font metrics cannot be had.
void updateDiagnosticScrollbar(win::InterfaceDesktop& desktop, win::HWND console);

}  // namespace vrel::ui
