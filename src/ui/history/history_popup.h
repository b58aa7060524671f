// The clipboard history at the pointer: its global hotkey, registered from the mirrored
// settings, and the popup menu that lists the copies the node keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgHistoryHotkeyTaken[] = "Raccourci d’historique déjà utilisé";
inline constexpr char kMsgHistoryMenuQuiet[] = "Historique : menu masqué pendant le plein écran";
inline constexpr char kHistoryMenuEmpty[] = "Aucune copie conservée";
inline constexpr char kHistoryMenuClearText[] = "Effacer l’historique";
inline constexpr char kMsgClearHistoryQuestion[] = "Effacer définitivement tout l’historique chiffré ?";
// Entries of one popup, and characters of one entry's label.
inline constexpr std::size_t kHistoryMenuEntries = 200;
inline constexpr std::size_t kHistoryLabelChars = 80;

// (Re)registers the history hotkey: none while the history is off, while the settings page
// records a history hotkey, or when the text does not parse or names no key.
void updateClipboardHistoryHotkey(App& app);
// At shutdown.
void unregisterClipboardHistoryHotkey(App& app);

// A preview as the menu shows it: "&" doubled so that it is no mnemonic, and cut with "…"
// past 80 characters.
std::string historyMenuLabel(std::string_view preview);
// The popup for a "clipboard_history" event, at the pointer, and the person's choice in it:
// the entry this popup showed is the one sent. Nothing while another popup is open.
void showClipboardHistory(App& app, const json::Value& event);
// "Effacer l’historique": the question, then "clipboard_history_clear" on Yes.
void confirmClearHistory(App& app);

}  // namespace vrel::ui
