// The texts the settings page shows for its hotkeys.
#pragma once

#include <string>
#include <string_view>

#include "win/interface_desktop.h"

namespace vrel::ui {

// A hotkey text as this keyboard names it: the local layout's label of its key, unless the
// text names an F key or no key at all (then the text itself).
std::string hotkeyLabel(win::InterfaceDesktop& desktop, std::string_view text);
// "Ctrl + Maj + V" for "CTRL+SHIFT+V", its key named as the hotkeys are.
std::string historyHotkeyButtonLabel(win::InterfaceDesktop& desktop, std::string_view text);

}  // namespace vrel::ui
