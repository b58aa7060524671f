#include "ui/window/main_window.h"

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/version.h"
#include "win/window_constants.h"

namespace vrel::ui {

std::u16string mainWindowTitle() {
  return utf16::fromUtf8(std::string("Vrel Dariro — contrôle Mac/PC (") + kProductVersion + ")");
}

win::LRESULT mainWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  switch (msg) {
    case win::WM_CREATE:
      app.hwnd = hwnd;
      return 0;
    case win::WM_DESTROY:
      if (app.node) app.node->shutdown(app.releasePeerID());
      app.desktop.postQuitMessage(0);
      return 0;
    case wmEngineEvent:
      if (app.node) app.node->drainEngineEvents([&app](std::string_view line) { handleEngineLine(app, line); });
      return 0;
    case win::WM_COMMAND:
      if (win::LOWORD(wParam) == idQuit) (void)app.desktop.destroyWindow(hwnd);
      return 0;
    default:
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace vrel::ui
