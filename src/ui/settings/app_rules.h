// The "Applications" tab: the editor of the rules that block or replace keys of this keyboard
// while a chosen program is in the foreground. Keys are recorded through a low-level hook;
// a save sends the whole list and waits up to 8 s for a snapshot that shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr auto kAppRulesSaveWait = 8s;
inline constexpr size_t kAppRulesMaxKeys = 128;
inline constexpr char kMsgAppRulesSaved[] = "Règles enregistrées et appliquées.";
inline constexpr char kMsgAppRulesUnconfirmed[] = "Enregistrement non confirmé. Consulte le diagnostic et réessaie.";
inline constexpr char kMsgAppRulesNotSent[] = "Règles non enregistrées : le moteur ne les a pas reçues. Réessaie dans un instant.";
inline constexpr char kMsgAppRulesSent[] = "Demande envoyée. La liste reflète les règles enregistrées.";
inline constexpr char kMsgAppRulesEdit[] = "Enregistre pour appliquer les changements.";
inline constexpr char kMsgAppRulesStopFirst[] = "Clique d’abord sur Terminer l’enregistrement.";
inline constexpr char kMsgAppRulesOtherKey[] = "Choisis une autre touche, sans modificateur ni verrou.";
inline constexpr char kMsgAppRulesReplaced[] = "Remplacement choisi. Clique sur Terminer, puis enregistre la règle.";
inline constexpr char kMsgAppRulesKeysReady[] = "Touches prêtes : enregistre la règle pour appliquer.";
inline constexpr char kMsgAppRulesHookFailed[] = "Impossible d’activer l’enregistrement clavier.";
inline constexpr char kMsgAppRulesRecording[] = "Enregistrement actif : presse les touches, puis clique sur Terminer.";
inline constexpr char kMsgAppRulesPressReplacement[] = "Presse la touche de remplacement, puis clique sur Terminer.";
inline constexpr char kMsgAppRulesSelectKey[] = "Sélectionne une touche dans la liste.";
inline constexpr char kAppRulesDiscardQuestion[] = "Abandonner les changements non enregistrés de cette règle ?";
inline constexpr char kAppRulesDiscardTitle[] = "Règle d’application";
inline constexpr char kAppRulesProgramsPrompt[] = "Choisir une application ouverte…";

// The tab's controls, hidden until the tab is shown; the editor starts on a new rule.
void createAppRulesControls(App& app, SettingsWindow& settings);
// Places the tab's controls for the content width.
void placeAppRulesTab(App& app, SettingsWindow& settings);
// WM_COMMAND of the tab's controls; true when the id is one of them.
bool handleAppRulesCommand(App& app, SettingsWindow& settings, int id, int notification);
// The snapshot's "app_key_rules": the list shown, and the end of a save that it confirms.
void refreshApplicationRules(App& app, SettingsWindow& settings, const json::Value& config);
// Ends a pending save with `status` on the editor's status line.
void finishApplicationSave(App& app, SettingsWindow& settings, std::string_view status);
// The programs that have a visible window, into the tab's list.
void refreshApplicationPrograms(App& app, SettingsWindow& settings);
void stopApplicationRecording(App& app, SettingsWindow& settings);
// A key pressed while recording: a key of the rule, or the replacement being recorded.
void recordApplicationKey(App& app, SettingsWindow& settings, uint16_t vk);

// The name of a Windows virtual key as the editor lists it.
std::string appRuleKeyName(win::InterfaceDesktop& desktop, uint16_t vk);
// The open-file dialog for a program: its file name, empty when cancelled.
std::string chooseApplicationExecutable(win::InterfaceDesktop& desktop, win::HWND owner);

}  // namespace vrel::ui
