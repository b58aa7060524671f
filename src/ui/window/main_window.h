// The main window's class and procedure: its controls, pages and commands.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char16_t kMainWindowClass[] = u"VrelFernlinkWindow";
inline constexpr int idQuit = 1012;

// "Vrel Dariro — contrôle Mac/PC (<version>)".
std::u16string mainWindowTitle();

win::LRESULT mainWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
