// The keyboard tab's library row: the saved profiles of the selected computer's keyboard as the
// node lists them, "Charger" to take one into the working copy, and a named save of the working
// copy. Only the working copy changes; the keyboard changes when the person validates.
#pragma once

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgNoSavedKeyboard[] = "Aucune sauvegarde de ce clavier";
inline constexpr char kMsgReplaceEdits[] = "Remplacer les modifications non validées de ce clavier ?";
inline constexpr char kMsgSavedKeyboardLoaded[] = "Sauvegarde chargée. Valide pour l’appliquer, ou annule les changements.";
inline constexpr char kMsgNameMissing[] = "Saisis un nom à gauche de Sauver le profil nommé.";
inline constexpr char kMsgProfileNamed[] = "Profil sauvegardé sur ce PC, sans modifier le clavier.";

// The list, "Charger", the name field and "Sauver le profil nommé", hidden until the keyboard tab shows.
void createKeyboardLibraryControls(App& app, SettingsWindow& settings);
// The node's "keyboard_library" event: a listing, or the refusal it carries as "message".
void receiveKeyboardLibrary(App& app, SettingsWindow& settings, const json::Value& event);
// Refills the list with the selected computer's entries, keeping the chosen line where it can.
void refreshKeyboardLibrary(App& app, SettingsWindow& settings);
// WM_COMMAND of the row; true for each of its ids, whatever it did.
bool handleKeyboardLibraryCommand(App& app, SettingsWindow& settings, int id, int notification);

// One line of the list: the name, or "Historique" for a history snapshot, then " · " and the
// creation as dd/mm/yyyy hh:mm:ss in local time.
std::string savedKeyboardLine(const SavedKeyboard& saved);

}  // namespace vrel::ui
