#include "ui/presentation/desktop_presentation.h"

#include <algorithm>

#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/monitors.h"
#include "win/shell.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr std::u16string_view kShellClasses[] = {u"Progman", u"WorkerW", u"Shell_TrayWnd", u"Shell_SecondaryTrayWnd"};

bool quietState(int state) {
  return state == win::QUNS_NOT_PRESENT || state == win::QUNS_BUSY || state == win::QUNS_RUNNING_D3D_FULL_SCREEN ||
         state == win::QUNS_PRESENTATION_MODE || state == win::QUNS_QUIET_TIME;
}

bool empty(const win::RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

bool suppressDesktopSurfaces(const DesktopFacts& f) {
  if (quietState(f.notificationState)) return true;
  if (!f.visible || f.minimized || f.shell || f.ownProcess || empty(f.window) || empty(f.monitor)) return false;
  return f.window.left <= f.monitor.left && f.window.top <= f.monitor.top && f.window.right >= f.monitor.right &&
         f.window.bottom >= f.monitor.bottom;
}

bool desktopSurfacesSuppressed(App& app) {
  win::InterfaceDesktop& d = app.desktop;
  DesktopFacts facts;
  facts.notificationState = d.shQueryUserNotificationState().value_or(0);
  if (quietState(facts.notificationState)) return true;
  const win::HWND foreground = d.getForegroundWindow();
  if (foreground == win::kNoWindow) return false;
  facts.visible = d.isWindowVisible(foreground);
  facts.minimized = d.isIconic(foreground);
  facts.ownProcess = d.getWindowThreadProcessId(foreground).processId == d.getCurrentProcessId();
  const std::u16string className = d.getClassName(foreground).value_or(u"").substr(0, 128);
  facts.shell = std::ranges::find(kShellClasses, className) != std::end(kShellClasses);
  auto rect = d.getWindowRect(foreground);
  if (!rect) return false;
  facts.window = *rect;
  if (auto info = d.getMonitorInfo(d.monitorFromWindow(foreground, win::MONITOR_DEFAULTTONEAREST))) {
    facts.monitor = info->rcMonitor;
  }
  return suppressDesktopSurfaces(facts);
}

void initDesktopPresentation(App& app) {
  const win::HINSTANCE module = app.desktop.getModuleHandle().value_or(win::HINSTANCE{});
  for (win::DWORD event : {win::EVENT_SYSTEM_FOREGROUND, win::EVENT_OBJECT_LOCATIONCHANGE}) {
    auto hook = app.desktop.setWinEventHook(
        event, event, module,
        [&app](win::HWINEVENTHOOK, win::DWORD e, win::HWND hwnd, int32_t objectId, int32_t childId, win::DWORD,
               win::DWORD) { desktopWindowEvent(app, e, hwnd, objectId, childId); },
        0, 0, win::WINEVENT_OUTOFCONTEXT);
    if (hook) app.desktopHooks.push_back(*hook);
  }
  if (app.desktopHooks.size() < 2) app.log.appendLog(kLevelWarning, kMsgPresentationWatchUnavailable);
  refreshDesktopPresentation(app);
}

void desktopWindowEvent(App& app, win::DWORD event, win::HWND hwnd, int32_t objectId, int32_t childId) {
  // The hooks are gone once the interface shuts down.
  if (app.hwnd == win::kNoWindow || app.desktopHooks.empty() || app.desktopRefreshPending) return;
  if (event == win::EVENT_OBJECT_LOCATIONCHANGE &&
      (objectId != win::OBJID_WINDOW || childId != win::CHILDID_SELF || hwnd != app.desktop.getForegroundWindow())) {
    return;
  }
  app.desktopRefreshPending = true;
  if (!app.desktop.postMessage(app.hwnd, wmDesktopPresentation, 0, 0)) app.desktopRefreshPending = false;
}

void refreshDesktopPresentation(App& app) {
  app.desktopRefreshPending = false;
  const bool quiet = desktopSurfacesSuppressed(app);
  if (quiet == app.desktopQuiet) return;
  app.desktopQuiet = quiet;
  if (quiet) app.log.appendLog(kLevelInfo, kMsgDesktopQuiet);
  for (const auto& watcher : app.desktopPresentationWatchers) watcher(quiet);
}

void closeDesktopPresentation(App& app) {
  for (win::HWINEVENTHOOK hook : app.desktopHooks) (void)app.desktop.unhookWinEvent(hook);
  app.desktopHooks.clear();
}

bool showPassiveWindow(App& app, win::HWND hwnd) {
  if (hwnd == win::kNoWindow || desktopSurfacesSuppressed(app)) return false;
  return app.desktop
      .setWindowPos(hwnd, win::HWND_TOPMOST, 0, 0, 0, 0,
                    win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW |
                        win::SWP_NOOWNERZORDER)
      .has_value();
}

}  // namespace vrel::ui
