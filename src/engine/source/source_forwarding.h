// What the source session's forwarding rules say when a visit of the pointer to the peer
// cannot begin or end as it should, and the lines they log.
#pragma once

#include <string_view>

namespace vrel::engine {

inline constexpr std::string_view kErrDragCancelledBeforeCrossing = "glissement annulé avant le passage";
// Each of these is followed by ": " and the cause.
inline constexpr std::string_view kErrReturnBesideScreen = "retour local hors zone d’écran";
inline constexpr std::string_view kErrImmediateReturn = "retour local immédiat impossible";
inline constexpr std::string_view kErrNotifyReturn = "notifier le retour local";
inline constexpr std::string_view kErrLeaveReturn = "retour du curseur local impossible";

inline constexpr std::string_view kErrLeaveWhileLocal = "retour distant reçu alors que le curseur était déjà local";

inline constexpr std::string_view kLogDuplicateEnter = "Entrée distante dupliquée ignorée";
inline constexpr std::string_view kLogLateLeave = "Accusé de retour distant arrivé après le retour local immédiat";
// Followed by the hotkey's name as configured.
inline constexpr std::string_view kLogSharingHotkey = "Partage arrêté avec le raccourci ";

}  // namespace vrel::engine
