#include "ui/window/commands.h"

#include "base/folders.h"
#include "ui/devices/device_list.h"
#include "ui/devices/device_profiles.h"
#include "ui/diagnostics/diagnostic_page.h"
#include "ui/events/node_settings.h"
#include "ui/events/ui_state.h"
#include "ui/filedrop/file_drop.h"
#include "ui/guide/first_run_guide.h"
#include "ui/history/history_popup.h"
#include "ui/layout/console_scrollbar.h"
#include "ui/screenlayout/group_editor.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "ui/window/tray.h"
#include "ui/update/update_runs.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

bool ticked(App& app, int id) {
  const win::HWND box = app.control(id);
  return box != win::kNoWindow && app.desktop.sendMessage(box, win::BM_GETCHECK, 0, 0) == win::BST_CHECKED;
}

void exportLogs(App& app) {
  auto exported = app.log.exportLogs(homeFolder());
  if (!exported) {
    (void)messageBox(app.desktop, app.hwnd, kMsgExportFailed + exported.error().text(), win::MB_ICONWARNING);
    return;
  }
  (void)messageBox(app.desktop, app.hwnd, kMsgExported + *exported, win::MB_ICONINFORMATION);
}

}  // namespace

void handleCommand(App& app, int id, int notification) {
  if (guideCommand(app, id, notification) || diagnosticCommand(app, id)) return;
  if (id == historyMenuClear) {
    confirmClearHistory(app);
    return;
  }
  if ((id == idPeerList || id == idNearbyList) && notification == win::LBN_SELCHANGE) {
    deviceSelectionChanged(app, id);
    return;
  }
  if (id == idPeerSearch) {
    deviceProfileCommand(app, id, notification);
    return;
  }
  if (notification != win::BN_CLICKED && id != idDirection && id != idScreenProfiles) return;
  if (deviceProfileCommand(app, id, notification)) return;
  switch (id) {
    case idAllowRemote:
      app.allowRemote = ticked(app, id);
      sendSettings(app, {{"allow_remote_control", json::Value::boolean(app.allowRemote)},
                         {"edge", json::Value::string(selectedEdge(app))},
                         {"screen_offset", json::Value::number(json::formatNumber(app.screenOffset))}});
      return;
    case idAutoShare:
      sendSettings(app, {{"auto_share", json::Value::boolean(ticked(app, id))}});
      return;
    case idStart:
      startSharing(app);
      return;
    case idStop:
      stopSharing(app);
      return;
    case idRelease:
    case trayRelease:
      releaseAll(app);
      return;
    case idPair:
      pairOrUnpair(app);
      return;
    case idRefresh:
      sendCommand(app, "snapshot");
      return;
    case idFiles:
      openFileDrop(app);
      return;
    case idDeviceOptions:
      toggleDeviceOptions(app);
      return;
    case idLayoutAdd:
    case idLayoutRemove:
      changeLayoutMember(app, id == idLayoutAdd);
      return;
    case idClearLogs:
      app.log.clear();
      if (win::HWND console = app.control(idConsole); console != win::kNoWindow) {
        (void)app.desktop.setWindowText(console, u"");
        updateDiagnosticScrollbar(app.desktop, console);
      }
      return;
    case idExportLogs:
      exportLogs(app);
      return;
    case idNavUpdates:
    case trayUpdate:
      checkUpdates(app, true);
      return;
    case idNavDevices:
      setActivePage(app, kPageDevices);
      return;
    case idNavInput:
      setActivePage(app, kPageSettings);
      return;
    case idNavDiag:
      setActivePage(app, kPageDiagnostics);
      return;
    case trayShow:
      showMain(app);
      return;
    case idQuit:
    case trayQuit:
      (void)app.desktop.destroyWindow(app.hwnd);
      return;
    default:
      return;
  }
}

}  // namespace vrel::ui
