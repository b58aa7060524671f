// The general and clipboard tabs: filled from the node's last snapshot, their commands, and
// the clipboard events they show.
#pragma once

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kClipboardTransfersFolder[] = "Clipboard Transfers";

// Re-reads the last snapshot; nothing before the window has controls or without a "config".
void refreshSettingsFromParent(App& app, SettingsWindow& settings);
// WM_COMMAND of the window: tab buttons and the controls of the first two tabs; nothing while
// the page fills its controls. True when the command was one of them.
bool handleSettingsCommand(App& app, SettingsWindow& settings, int id, int notification);
// The keyboard events, "clipboard_state" and "clipboard_cache".
void handleSettingsEvent(App& app, SettingsWindow& settings, const json::Value& event);

}  // namespace vrel::ui
