// The command channel between paired nodes as the engine uses it: the answers this node gives
// a peer's request, and the texts of asking a peer that cannot be reached.
#pragma once

#include <string_view>

namespace vrel::engine {

inline constexpr std::string_view kCommandProtocolID = "vrel-sync-command/4";

// Asking.
inline constexpr std::string_view kErrPeerNotPaired = "appareil non appairé";
inline constexpr std::string_view kErrPeerOffline = "appareil hors ligne";

// Answering.
inline constexpr std::string_view kRefuseNoSessionWithPeer = "aucune session avec cet appareil";
inline constexpr std::string_view kRefuseRemoteControlOff = "contrôle distant désactivé";
inline constexpr std::string_view kReasonStopRequestedBy = "arrêt demandé par ";
inline constexpr std::string_view kLogRemoteCommandRefused = "Commande distante refusée : ";

}  // namespace vrel::engine
