// The main window's class and procedure: its controls, pages and commands.
#pragma once

#include <functional>

#include "ui/app.h"
#include "ui/window/control_ids.h"
#include "ui/window/window_classes.h"

namespace vrel::ui {

inline constexpr char kMsgWindowHidden[] =
    "Fenêtre masquée — Vrel Sync reste disponible dans la zone de notification";
inline constexpr char kCallbackComponent[] = "windows_ui_callback";
inline constexpr char kMsgCallbackRecovered[] = "Erreur interne de fenêtre récupérée; rapport : ";

// "Vrel Dariro — contrôle Mac/PC (<version>)".
std::u16string mainWindowTitle();

// Runs one message's handling; an internal failure becomes a crash report, a line in the log
// file only, and the answer 0. Both windows of the interface handle their messages under it.
win::LRESULT guardedWindowMessage(App& app, const std::function<win::LRESULT()>& handle);

// Every message runs under a guard: an internal failure becomes a crash report and the
// message answers 0.
win::LRESULT mainWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
