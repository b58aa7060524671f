// The start, stop and release buttons, the direction choice and the global sharing hotkey.
#pragma once

#include <string_view>

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgStartRefused[] = "Partage non démarré : choisis un ordinateur appairé et en ligne.";
inline constexpr char kMsgEngineStarting[] = "Le moteur démarre — réessaie dans un instant";

void updateSharingControls(App& app);
void startSharing(App& app);
void stopSharing(App& app);
void releaseAll(App& app);
void toggleSharingFromHotkey(App& app);
void updateSharingHotkeyRegistration(App& app);
// The virtual key of a hotkey name in the current keyboard layout; 0 for none.
win::UINT functionKeyVK(win::InterfaceDesktop& desktop, std::string_view name);

}  // namespace vrel::ui
