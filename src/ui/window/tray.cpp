#include "ui/window/tray.h"

#include <algorithm>

#include "base/utf16.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/window/control_ids.h"
#include "win/shell.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::UINT kTrayIconID = 1;

win::NOTIFYICONDATAW trayRecord(const App& app) {
  win::NOTIFYICONDATAW data;
  data.hWnd = app.hwnd;
  data.uID = kTrayIconID;
  return data;
}

// The whole icon, as it is added.
win::NOTIFYICONDATAW trayIcon(const App& app) {
  win::NOTIFYICONDATAW data = trayRecord(app);
  data.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP;
  data.uCallbackMessage = wmTray;
  if (app.brand != nullptr) {
    data.hIcon = app.brand->brandSmallIcon != win::HICON{} ? app.brand->brandSmallIcon : app.brand->brandIcon;
  }
  const std::u16string tip = utf16::fromUtf8(kTrayTip);
  std::copy_n(tip.begin(), std::min(tip.size(), std::size(data.szTip) - 1), data.szTip);
  return data;
}

void appendMenu(App& app, win::HMENU menu, win::UINT flags, int id, std::string_view text) {
  (void)app.desktop.appendMenu(menu, flags, static_cast<uint64_t>(id), utf16::fromUtf8(text));
}

}  // namespace

void addTray(App& app) {
  app.taskbarCreatedMessage = app.desktop.registerWindowMessage(win::kTaskbarCreated).value_or(0);
  app.trayAdded = app.desktop.shellNotifyIcon(win::NIM_ADD, trayIcon(app)).has_value();
}

void addTrayToNewTaskbar(App& app) {
  // The shell also says so when the icon survived: then it is still there to remove at the end.
  const win::NOTIFYICONDATAW data = trayIcon(app);
  app.trayAdded = app.desktop.shellNotifyIcon(win::NIM_ADD, data).has_value() ||
                  app.desktop.shellNotifyIcon(win::NIM_MODIFY, data).has_value();
}

void removeTray(App& app) {
  if (!app.trayAdded) return;
  (void)app.desktop.shellNotifyIcon(win::NIM_DELETE, trayRecord(app));
  app.trayAdded = false;
}

void handleTray(App& app, win::UINT mouseMessage) {
  if (mouseMessage == win::WM_LBUTTONDBLCLK) {
    showMain(app);
  } else if (mouseMessage == win::WM_RBUTTONUP) {
    showTrayMenu(app);
  }
}

void showMain(App& app) {
  (void)app.desktop.showWindow(app.hwnd, win::SW_RESTORE);
  (void)app.desktop.setForegroundWindow(app.hwnd);
}

void showTrayMenu(App& app) {
  auto menu = app.desktop.createPopupMenu();
  if (!menu) return;
  appendMenu(app, *menu, win::MF_STRING, trayShow, kTrayOpen);
  appendMenu(app, *menu, win::MF_STRING, trayRelease, kTrayReleaseAll);
  appendMenu(app, *menu, win::MF_STRING, trayUpdate, kTrayUpdate);
  (void)app.desktop.appendMenu(*menu, win::MF_SEPARATOR, 0, u"");
  appendMenu(app, *menu, win::MF_STRING, trayQuit, kTrayQuit);
  const win::POINT at = app.desktop.getCursorPos().value_or(win::POINT{});
  (void)app.desktop.setForegroundWindow(app.hwnd);
  (void)app.desktop.trackPopupMenu(*menu, win::TPM_RIGHTBUTTON, at.x, at.y, app.hwnd);
  (void)app.desktop.destroyMenu(*menu);
}

void handleHotkey(App& app, int id) {
  if (id == sharingHotkeyID) {
    toggleSharingFromHotkey(app);
  } else if (id == historyHotkeyID && app.clipboardHistoryEnabled &&
             (!app.settings || app.settings->captureMode != "history")) {
    sendCommand(app, "clipboard_history_list");
  }
}

}  // namespace vrel::ui
