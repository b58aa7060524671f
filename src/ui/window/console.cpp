#include "ui/window/console.h"

#include "base/utf16.h"
#include "ui/layout/console_scrollbar.h"
#include "ui/window/control_ids.h"
#include "win/window_constants.h"

namespace vrel::ui {

void attachConsole(App& app) {
  app.log.setConsole([&app](std::string_view line) {
    const win::HWND console = app.control(idConsole);
    if (console == win::kNoWindow) return;
    const int end = app.desktop.getWindowTextLength(console);
    app.desktop.sendMessage(console, win::EM_SETSEL, end, end);
    const std::u16string text = utf16::fromUtf8(line);
    app.desktop.sendMessage(console, win::EM_REPLACESEL, 0, reinterpret_cast<win::LPARAM>(text.c_str()));
    updateDiagnosticScrollbar(app.desktop, console);
  });
}

}  // namespace vrel::ui
