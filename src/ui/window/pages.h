// The pages of the main window: which controls each shows, the switch between them, and the
// settings window that is the whole settings page.
#pragma once

#include <span>

#include "ui/app.h"
#include "ui/window/window_classes.h"

namespace vrel::ui {

inline constexpr win::UINT kSettingsTimerID = 601;
inline constexpr char kMsgSettingsFailed[] = "Ouverture des réglages impossible : ";

std::span<const int> devicesPageControls();
std::span<const int> diagnosticsPageControls();

// Below 1, or 3, is the devices page; at most 4.
void setActivePage(App& app, int page);
// The settings window, made when there is none; none when it cannot be made (the next visit
// tries again).
SettingsWindow* ensureSettings(App& app);

win::LRESULT settingsWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
