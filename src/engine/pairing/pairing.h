// The texts the engine's side of pairing shows: the dialling side's error events, the
// listening side's log lines, and the refusals of a "pair_decision".
#pragma once

#include <string_view>

#include "base/clock.h"

namespace vrel::engine {

inline constexpr Duration kPairingConnectTimeout = 5s;

inline constexpr std::string_view kPairPeerNotFound = "Appareil introuvable sur le réseau local";
inline constexpr std::string_view kPairBadFingerprint = "Empreinte de découverte invalide";
inline constexpr std::string_view kPairConnectFailed = "Connexion d’appairage impossible";
inline constexpr std::string_view kPairTlsRefused = "TLS d’appairage refusé";
inline constexpr std::string_view kPairNotFinished = "Appairage non terminé : ";
inline constexpr std::string_view kPairIdentityChanged = "Identité de l’appareil modifiée pendant l’appairage";
inline constexpr std::string_view kPairNotStored = "Appairage non enregistré";

inline constexpr std::string_view kIncomingPairNotFinished = "Appairage entrant non terminé : ";
inline constexpr std::string_view kIncomingPairNotStored = "Enregistrement de l’appairage impossible";
inline constexpr std::string_view kPairFinished = "Appairage terminé avec ";

inline constexpr std::string_view kErrPairingExpired = "pairing request expired";
inline constexpr std::string_view kErrDecisionSupplied = "pairing decision already supplied";

}  // namespace vrel::engine
