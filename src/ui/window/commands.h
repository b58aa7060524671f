// The commands that the main window's controls and menus send to it.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kMsgExportFailed[] = "Export impossible : ";
inline constexpr char kMsgExported[] = "Logs exportés vers :\r\n";

void handleCommand(App& app, int id, int notification);

}  // namespace vrel::ui
