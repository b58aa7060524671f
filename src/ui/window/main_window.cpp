#include "ui/window/main_window.h"

#include "base/crash_facts.h"
#include "base/utf16.h"
#include "ui/diagnostics/diagnostic_page.h"
#include "ui/events/engine_events.h"
#include "ui/history/history_popup.h"
#include "ui/devices/peer_rows.h"
#include "ui/layout/main_layout.h"
#include "ui/presentation/desktop_presentation.h"
#include "ui/settings/settings_capture.h"
#include "ui/style/painting.h"
#include "ui/version.h"
#include "ui/window/commands.h"
#include "ui/window/tray.h"
#include "win/gdi/gdi.h"
#include "ui/window/controls.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

win::LRESULT handleMainMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // A registered message, known only at run time.
  if (msg != 0 && msg == app.taskbarCreatedMessage) {
    addTrayToNewTaskbar(app);
    return 0;
  }
  switch (msg) {
    case win::WM_CREATE:
      app.hwnd = hwnd;
      createControls(app);
      return 0;
    case win::WM_DESTROY: {
      // This computer may sleep again before anything else of the shutdown can fail.
      (void)app.power.update(false, false);
      closeDesktopPresentation(app);
      closeFeatureHUDs(app);
      if (app.nativeDrag) app.nativeDrag->close();
      if (app.hotkeyRegistered) (void)app.desktop.unregisterHotKey(hwnd, sharingHotkeyID);
      app.hotkeyRegistered = false;
      unregisterClipboardHistoryHotkey(app);
      app.updateStop.cancel();
      stopDiagnosticOnExit(app);
      if (app.node) app.node->shutdown(app.releasePeerID());
      app.log.closeLogFile();
      removeTray(app);
      auto& gdi = app.desktop.gdi();
      if (app.headerIcon != win::HICON{}) gdi.destroyIcon(std::exchange(app.headerIcon, win::HICON{}));
      app.headerIconSize = 0;
      for (win::HGDIOBJ font : {std::exchange(app.mainTitleFont, {}), std::exchange(app.mainFont, {})}) {
        if (font != win::HGDIOBJ{}) gdi.deleteObject(font);
      }
      app.desktop.postQuitMessage(0);
      return 0;
    }
    case win::WM_SIZE:
      app.windowWidth = win::LOWORD(static_cast<uint64_t>(lParam));
      app.windowHeight = win::HIWORD(static_cast<uint64_t>(lParam));
      layout(app, app.windowWidth, app.windowHeight);
      return 0;
    case win::WM_CLOSE:
      (void)app.desktop.showWindow(hwnd, win::SW_HIDE);
      app.log.appendLog(kLevelInfo, kMsgWindowHidden);
      return 0;
    case win::WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
      info->ptMinTrackSize = minimumWindowSize(app.desktop, hwnd);
      return 0;
    }
    case win::WM_EXITSIZEMOVE:
      redrawMainWindow(app.desktop, hwnd, true);
      return 0;
    case win::WM_DPICHANGED: {
      app.dpi = win::LOWORD(wParam);
      updateMainFont(app);
      const auto* suggested = reinterpret_cast<const win::RECT*>(lParam);
      (void)app.desktop.moveWindow(hwnd, suggested->left, suggested->top, suggested->right - suggested->left,
                                   suggested->bottom - suggested->top, true);
      return 0;
    }
    case wmEngineEvent:
      if (app.node) app.node->drainEngineEvents([&app](std::string_view line) { handleEngineLine(app, line); });
      return 0;
    case wmShowQueuedBoxes:
      showQueuedBoxes(app);
      return 0;
    case win::WM_COMMAND:
      handleCommand(app, win::LOWORD(wParam), win::HIWORD(wParam));
      return 0;
    case win::WM_HOTKEY:
      handleHotkey(app, static_cast<int>(wParam));
      return 0;
    case wmTray:
      handleTray(app, static_cast<win::UINT>(lParam));
      return 0;
    case win::WM_DISPLAYCHANGE:
    case wmDesktopPresentation:
      refreshDesktopPresentation(app);
      return 0;
    case win::WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const win::DRAWITEMSTRUCT*>(lParam);
      if (drawPeerRow(app, item) || drawHeaderMark(app, item) || drawBrandButton(app, item)) return 1;
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
    }
    case win::WM_CTLCOLOREDIT:
    case win::WM_CTLCOLORLISTBOX:
    case win::WM_CTLCOLORSTATIC:
      return static_cast<win::LRESULT>(
          brandControlBrush(app, msg, win::HDC{wParam}, win::HWND{static_cast<uint64_t>(lParam)}));
    case win::WM_ACTIVATEAPP:
      // Another program's window in front would keep the history chord from ever arriving.
      if (wParam == 0 && app.settings && app.settings->captureMode == "history") stopSettingsCapture(app, *app.settings);
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
    case win::WM_INPUTLANGCHANGE:
      updateClipboardHistoryHotkey(app);
      sendKeyboardLayout(app);
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
    default:
      return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

std::u16string mainWindowTitle() {
  return utf16::fromUtf8(std::string("Vrel Dariro — contrôle Mac/PC (") + kProductVersion + ")");
}

win::LRESULT mainWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleMainMessage(app, hwnd, msg, wParam, lParam); });
}

win::LRESULT guardedWindowMessage(App& app, const std::function<win::LRESULT()>& handle) {
  try {
    return handle();
  } catch (...) {
    const std::string report = app.log.writeCrashReport(kCallbackComponent, failureText(std::current_exception()));
    app.log.logFileOnly(kLevelError, kMsgCallbackRecovered + report);
    return 0;
  }
}

}  // namespace vrel::ui
