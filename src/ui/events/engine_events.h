// What the user interface does with each line the node (or its own background tasks) queued
// for the main thread.
#pragma once

#include <string_view>

namespace vrel::ui {

struct App;

inline constexpr char kMsgInvalidLine[] = "Message interne invalide";
inline constexpr char kMsgEngineReady[] = "Moteur prêt — découverte automatique active";

void handleEngineLine(App& app, std::string_view line);

}  // namespace vrel::ui
