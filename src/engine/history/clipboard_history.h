// The texts of the engine's clipboard history: what it records, expires and puts back.
#pragma once

#include <string_view>

namespace vrel::engine {

inline constexpr std::string_view kLogHistoryUnavailable = "Historique chiffré indisponible : ";
// The name the damaged file now has, then why it could not be read.
inline constexpr char kLogHistorySetAside[] =
    "Historique chiffré illisible, conservé sous « {} » ; un nouvel historique commence : {}";
inline constexpr std::string_view kLogHistoryFull = "Historique saturé ; copie ignorée";
inline constexpr std::string_view kLogHistoryNotKept = "Copie non conservée dans l’historique : ";
inline constexpr std::string_view kLogHistoryExpiry = "Expiration de l’historique impossible : ";
inline constexpr std::string_view kErrHistoryClearUnavailable = "historique indisponible";
inline constexpr std::string_view kErrHistorySelectUnavailable = "historique ou presse-papiers indisponible";
inline constexpr std::string_view kErrHistoryEntryMissing = "copie introuvable";
inline constexpr std::string_view kErrHistoryFilesGone = "fichier original supprimé ou déplacé";
inline constexpr std::string_view kErrHistoryImageGone = "image reçue supprimée ou déplacée";
inline constexpr std::string_view kErrHistoryKind = "type de copie inconnu";

}  // namespace vrel::engine
