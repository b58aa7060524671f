// The diagnostics page's console: every log entry is appended at the end of its text.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

// From the main window's creation on; main thread.
void attachConsole(App& app);

}  // namespace vrel::ui
