// Start with the user's session: one per-user Run value that starts the launcher hidden in
// the notification area; and the process's application identity, under which Windows groups
// its windows and notifications.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "win/interface_desktop.h"
#include "win/registry.h"

namespace vrel::ui {

inline constexpr char16_t kRunSubKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kRunValueName[] = u"VrelDariro";
inline constexpr char16_t kAppUserModelId[] = u"Tessaly.VrelDariro";

inline constexpr char kErrRunKeyOpen[] = "ouverture du démarrage de session : ";
inline constexpr char kErrLauncherMissing[] = "lanceur stable absent : ";
inline constexpr char kErrEnable[] = "activation au démarrage : ";
inline constexpr char kErrDisable[] = "désactivation au démarrage : ";

// The value's text: the launcher beside `executable`, quoted, then " --background".
std::u16string runValueText(std::string_view executable);

// True when the Run value exists with more than its terminating NUL; false on any error.
bool startAtLoginEnabled(win::Registry& registry);
// Writes the value for the launcher beside the running program (which must exist), or
// deletes it; deleting an absent value succeeds.
Result<void> setStartAtLogin(win::Registry& registry, bool enabled,
                             const std::function<Result<std::string>()>& executablePath);

void setApplicationIdentity(win::InterfaceDesktop& desktop);

}  // namespace vrel::ui
