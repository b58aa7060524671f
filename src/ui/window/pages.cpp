#include "ui/window/pages.h"

#include "ui/guide/first_run_guide.h"
#include "ui/layout/main_layout.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_board.h"
#include "ui/settings/keyboard_library.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_general.h"
#include "ui/settings/settings_viewport.h"
#include "ui/settings/speed_sliders.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/style/painting.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "ui/window/main_window.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr int kDevicesPage[] = {7207, 7201, 7202, 7203, 7204, 7205, 7206, 1020, 1021, 1022, -22, -3, -6, -7,
                                1110, 1111, 1006, 1007, 1008, -8, 1001, -9, 1002, -10, 1015, 1004, 1005, 1011};
constexpr int kDiagnosticsPage[] = {-27, -11, 1009, 1010, -12, 6500, 6501, 6502, 6503, 6504};

}  // namespace

std::span<const int> devicesPageControls() { return kDevicesPage; }
std::span<const int> diagnosticsPageControls() { return kDiagnosticsPage; }

void setActivePage(App& app, int page) {
  if (page < kPageDevices || page == 3) page = kPageDevices;
  const int previous = app.activePage;
  app.activePage = std::min(page, kPageDiagnostics);
  if (app.activePage == kPageSettings) {
    if (SettingsWindow* settings = ensureSettings(app)) (void)app.desktop.showWindow(settings->hwnd, win::SW_SHOW);
  } else if (app.settings) {
    stopSettingsCapture(app, *app.settings);
    app.settings->preview = 0;
    (void)app.desktop.showWindow(app.settings->hwnd, win::SW_HIDE);
    if (previous == kPageSettings) sendCommand(app, "keyboard_close");
  }
  updateSharingHotkeyRegistration(app);
  if (app.activePage == kPageSettings && previous != kPageSettings) {
    sendKeyboardLayout(app);
    if (app.settings) app.settings->reportUnavailable = false;
    sendCommand(app, "keyboard_open");
    sendCommand(app, "clipboard_cache_info");
  }
  for (int id : kDevicesPage) setControlVisible(app, id, app.activePage == kPageDevices && !app.firstRun.visible);
  for (int id : guideControls()) setControlVisible(app, id, page == kPageDevices && app.firstRun.visible);
  for (int id : kDiagnosticsPage) setControlVisible(app, id, app.activePage == kPageDiagnostics);
  if (app.windowWidth > 0 && app.windowHeight > 0) layout(app, app.windowWidth, app.windowHeight);
}

SettingsWindow* ensureSettings(App& app) {
  if (app.settings && app.settings->hwnd != win::kNoWindow) {
    refreshSettingsFromParent(app, *app.settings);
    return app.settings.get();
  }
  auto created = app.desktop.createWindowEx(
      win::WS_EX_COMPOSITED | win::WS_EX_CONTROLPARENT, kSettingsWindowClass, u"Vrel Dariro — Réglages",
      win::WS_CHILD | win::WS_CLIPCHILDREN | win::WS_VSCROLL | win::WS_HSCROLL, 0, 0, 1200, 850, app.hwnd,
      app.desktop.getModuleHandle().value_or(win::HINSTANCE{}));
  if (!created) {
    app.log.appendLog(kLevelError, kMsgSettingsFailed + created.error().text());
    return nullptr;
  }
  app.settings = std::make_unique<SettingsWindow>();
  app.settings->hwnd = *created;
  app.settingsByHWND[*created] = app.settings.get();
  SettingsWindow& settings = *app.settings;
  createSettingsControls(app, settings);
  refreshSettingsFromParent(app, settings);
  resizeCurrentViewport(app, settings);
  (void)app.desktop.setTimer(*created, kSettingsTimerID, 100);
  updateSharingHotkeyRegistration(app);
  return app.settings.get();
}

namespace {

// The page is drawn whole through the off-screen surface, since its background is never erased.
void paintSettingsPage(App& app, SettingsWindow& settings) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = app.desktop.beginPaint(settings.hwnd, ps);
  drawSettingsPage(app, settings, dc);
  app.desktop.endPaint(settings.hwnd, ps);
}

win::LRESULT handleSettingsMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  auto found = app.settingsByHWND.find(hwnd);
  SettingsWindow* settings = found == app.settingsByHWND.end() ? nullptr : found->second;
  switch (msg) {
    case win::WM_DESTROY:
      if (settings == nullptr) break;
      stopApplicationRecording(app, *settings);
      releaseSettingsFonts(app, *settings);
      app.settingsByHWND.erase(found);
      if (app.settings.get() == settings) app.settings.reset();
      updateSharingHotkeyRegistration(app);
      return 0;
    case win::WM_CLOSE:
      if (settings != nullptr) {
        stopSettingsCapture(app, *settings);
        sendCommand(app, "keyboard_close");
      }
      (void)app.desktop.destroyWindow(hwnd);
      return 0;
    case win::WM_ERASEBKGND:
      return 1;
    case win::WM_PAINT:
      if (settings == nullptr) break;
      paintSettingsPage(app, *settings);
      return 0;
    case win::WM_PRINTCLIENT:
      if (settings == nullptr) break;
      drawSettingsPage(app, *settings, win::HDC{wParam});
      return 0;
    case win::WM_SIZE:
      if (settings == nullptr) break;
      resizeSettings(app, *settings, static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
      return 0;
    case win::WM_MOUSEWHEEL:
      if (settings == nullptr) break;
      scrollSettingsWheel(app, *settings, static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case win::WM_HSCROLL:
    case win::WM_VSCROLL:
      if (settings == nullptr) break;
      if (lParam != 0) {
        handleSpeedSlider(app, *settings, win::HWND{static_cast<uint64_t>(lParam)}, wParam);
      } else {
        scrollSettingsPage(app, *settings, msg == win::WM_VSCROLL, wParam);
      }
      return 0;
    case win::WM_COMMAND:
      if (settings == nullptr) break;
      if (const int id = static_cast<int>(wParam & 0xFFFF), code = static_cast<int>((wParam >> 16) & 0xFFFF);
          handleKeyboardLibraryCommand(app, *settings, id, code) || handleSettingsCommand(app, *settings, id, code) ||
          handleKeyboardCommand(app, *settings, id, code))
        return 0;
      break;
    case win::WM_LBUTTONDOWN:
      if (settings == nullptr) break;
      boardMouseDown(app, *settings, lParam);
      return 0;
    case win::WM_LBUTTONUP:
      if (settings == nullptr) break;
      boardMouseUp(app, *settings, lParam);
      return 0;
    case win::WM_CAPTURECHANGED:
      if (settings != nullptr) settings->drag.reset();
      return 0;
    case win::WM_TIMER:
      if (settings != nullptr && wParam == kSettingsTimerID) tickSettings(app, *settings);
      return 0;
    case win::WM_INPUTLANGCHANGE:
      if (settings != nullptr) sendKeyboardLayout(app);
      break;
    case win::WM_DRAWITEM:
      if (settings != nullptr && drawBrandButton(app, *reinterpret_cast<const win::DRAWITEMSTRUCT*>(lParam))) return 1;
      break;
    case win::WM_CTLCOLOREDIT:
    case win::WM_CTLCOLORLISTBOX:
    case win::WM_CTLCOLORSTATIC:
    case win::WM_CTLCOLORBTN:
      if (settings == nullptr) break;
      return static_cast<win::LRESULT>(
          brandControlBrush(app, msg, win::HDC{wParam}, win::HWND{static_cast<uint64_t>(lParam)}));
    default:
      break;
  }
  return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

win::LRESULT settingsWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleSettingsMessage(app, hwnd, msg, wParam, lParam); });
}

}  // namespace vrel::ui
