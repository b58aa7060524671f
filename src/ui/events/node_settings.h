// Settings the person changes, as the node is told of them. A change the node does not take
// never stays on screen as if it had: every control goes back to what the node last reported,
// and the person is told why.
#pragma once

#include <string_view>
#include <vector>

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgSettingNotSent[] = "Réglage non appliqué : le moteur ne répond pas. Réessaie dans un instant.";
inline constexpr char kMsgSettingNodeDown[] = "Réglage non appliqué : le moteur ne démarre pas — consulte la console.";
inline constexpr char kMsgSettingTooLong[] = "Réglage non appliqué : trop volumineux pour le moteur.";

// "set_config" with `settings` (the command's name is added). False when the node will not get
// it: the controls are then back to the node's settings and the person is told why. One made
// while no node runs is held for the next run (true).
bool sendSettings(App& app, uinode::Command settings);

// Every control back to the settings of the node's last snapshot, with `why` on the status
// lines and on the settings window's feedback line.
void restoreNodeSettings(App& app, std::string_view why);

// The channel gave up settings held for a node that will not run: nothing of them was applied.
void settingsGivenUp(App& app, const std::vector<uinode::Command>& lost);

// An "error" from the node: when settings were sent that no snapshot has confirmed since, the
// node may have refused them, and its snapshot is asked for so that the controls show what it
// holds (the error itself is on the status line and in the console).
void settingsMayBeRefused(App& app);

}  // namespace vrel::ui
