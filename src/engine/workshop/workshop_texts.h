// The keyboard workshop's limits and texts: command errors for the user interface, reasons
// for refused peer requests, and the notice of an unreachable computer.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/clock.h"

namespace vrel::engine {

inline constexpr Duration kWorkshopLifetime = std::chrono::hours(2);
inline constexpr Duration kCaptureWindow = std::chrono::seconds(15);
inline constexpr size_t kMaxWorkshopInvitations = 8;
inline constexpr size_t kWorkshopIDLength = 32;  // 16 random bytes in lower-case hex
inline constexpr int kMaxKeyLayer = 3;

// Command errors.
inline constexpr std::string_view kErrProfileMissing = "profil clavier manquant";
inline constexpr std::string_view kErrLayoutMissing = "disposition clavier manquante";
inline constexpr std::string_view kErrReopenWorkshop = "rouvre les réglages partagés pour modifier cet ordinateur";
inline constexpr std::string_view kErrKeyboardChanged =
    "ce clavier a changé sur un autre ordinateur ; recharge son profil avant de valider";
inline constexpr std::string_view kErrPreviewKey = "touche à prévisualiser invalide";
inline constexpr std::string_view kErrWorkshopClosed = "configuration partagée fermée";
inline constexpr std::string_view kErrCaptureLayer = "niveau clavier invalide";
inline constexpr std::string_view kErrNotMainKeyboard = "sélectionne cet ordinateur comme clavier principal";
inline constexpr std::string_view kErrUnknownKeyboardCommand = "commande clavier inconnue";

// Reasons of refused peer requests.
inline constexpr std::string_view kRefuseRemoteSettingsOff = "configuration distante désactivée";
inline constexpr std::string_view kRefuseKeyboardPacket = "commande clavier invalide";
inline constexpr std::string_view kRefuseKeyboardParameters = "paramètres clavier invalides";
inline constexpr std::string_view kRefuseProfileAbsent = "profil absent";
inline constexpr std::string_view kRefuseWorkshopGone = "configuration partagée expirée ou remplacée";
inline constexpr std::string_view kRefuseUnknownKeyboardRequest = "commande clavier non reconnue : ";
// A member of the group this computer drives asked to set up its keyboard.
inline constexpr std::string_view kRefuseGroupController =
    "cet ordinateur pilote le groupe : ouvre les réglages du clavier sur lui";

inline constexpr std::string_view kMsgKeyboardUnavailable =
    "Impossible d’ouvrir les réglages du clavier sur cet ordinateur. Vérifie sa connexion, puis réessaie.";

}  // namespace vrel::engine
