// The settings window's look at every key message of the interface's thread before it is
// translated and dispatched: a capture takes one key press for the hotkey buttons, the rule
// editor records keys, and a captured key's repeats and key-up go nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgHotkeyCapture[] =
    "Choisis une touche seule. Échap annule ; Ctrl, Alt, Maj et Windows seuls sont réservés.";
inline constexpr char kMsgCrossingCapture[] = "Choisis une touche seule sur ce clavier. Échap annule.";
inline constexpr char kMsgCrossingIsHotkey[] = "Choisis une autre touche que celle de démarrage / arrêt.";
inline constexpr char kMsgHotkeyIsCrossing[] = "Choisis une autre touche que celle de passage d’écran.";
inline constexpr char kMsgRepairInjectedKey[] =
    "Utilise le clavier branché à ce PC pour ce test, pas le clavier transmis par Dariro.";
inline constexpr char kPressAKey[] = "Appuie sur une touche…";
inline constexpr char kPressAShortcut[] = "Appuie sur le raccourci…";

// The buttons' captures: "hotkey" (3011), "crossing" (3034) and "history" (6002); each ends
// the one before and runs for 15 s.
void startSettingsCapture(App& app, SettingsWindow& settings, std::string_view mode);
// True when the message was taken and goes no further.
bool handleSettingsKeyMessage(App& app, SettingsWindow& settings, const win::MSG& msg);
// Adopt the key of `usage` as crossing key or sharing hotkey, unless it is the other one.
void chooseCrossing(App& app, SettingsWindow& settings, uint16_t usage);
void chooseHotkey(App& app, SettingsWindow& settings, uint16_t usage);

}  // namespace vrel::ui
