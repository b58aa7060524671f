// The notification-area icon that keeps the program at hand while its window is hidden, its
// menu, and the global hotkeys' messages to the main window.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kTrayTip[] = "Vrel Dariro";
inline constexpr char kTrayOpen[] = "Ouvrir Vrel Dariro";
inline constexpr char kTrayReleaseAll[] = "Release All";
inline constexpr char kTrayUpdate[] = "Rechercher une mise à jour…";
inline constexpr char kTrayQuit[] = "Quitter complètement";

// Once at start; without an icon the program runs on without one.
void addTray(App& app);
// The shell announced a new taskbar, which has lost every icon: the same icon is added again.
void addTrayToNewTaskbar(App& app);
// Once the icon was added: removes it.
void removeTray(App& app);
// The mouse message of the icon: a double click shows the main window, a right click the menu.
void handleTray(App& app, win::UINT mouseMessage);
void showMain(App& app);
void showTrayMenu(App& app);
// WM_HOTKEY: the sharing hotkey toggles sharing; the history hotkey asks the node for the
// history while it is on and not being recorded anew.
void handleHotkey(App& app, int id);

}  // namespace vrel::ui
