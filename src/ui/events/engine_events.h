// What the user interface does with each line the node (or its own background tasks) queued
// for the main thread.
#pragma once

#include <string_view>

namespace vrel::ui {

struct App;

inline constexpr char kMsgInvalidLine[] = "Message interne invalide";
inline constexpr char kMsgEngineReady[] = "Moteur prêt — découverte automatique active";
inline constexpr char kMsgUnknownError[] = "Erreur inconnue";
inline constexpr char kMsgErrorStatus[] = "Erreur — consulte la console";
inline constexpr char kMsgRestartRequired[] =
    "Disposition enregistrée. Clique sur Démarrer le partage pour l’appliquer.";

void handleEngineLine(App& app, std::string_view line);

}  // namespace vrel::ui
