#include "ui/sharing/sharing_controls.h"

#include "adapter/key_codes.h"
#include "base/utf16.h"
#include "keymap/hotkey.h"
#include "ui/events/ui_state.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

void enable(App& app, int id, bool enabled) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) app.desktop.enableWindow(hwnd, enabled);
}

bool groupMode(const App& app) { return !app.groupLayout.empty(); }

}  // namespace

void updateSharingControls(App& app) {
  app.sharingRequested = app.sharing.running();
  const Peer* peer = selectedPeer(app);
  bool startAllowed = false;
  if (!groupMode(app)) {
    enable(app, idDirection, peer != nullptr);
    startAllowed = peer != nullptr && peer->Online && peer->Paired && !app.sharingRequested;
  } else {
    startAllowed = app.groupLayout.size() >= 2 && !app.groupRemote && !app.sharingRequested;
    enable(app, idDirection, false);
    if (win::HWND direction = app.control(idDirection); direction != win::kNoWindow) {
      app.desktop.sendMessage(direction, win::CB_SETCURSEL, 0, 0);
    }
    comboSetItem(app, idDirection, 0, "Clavier et souris : " + app.localName);
  }
  if (win::HWND start = app.control(idStart); start != win::kNoWindow) {
    (void)app.desktop.setWindowText(start, u"Démarrer le partage");
  }
  enable(app, idStart, startAllowed);
  enable(app, idStop, app.sharingRequested);
}

void startSharing(App& app) {
  if (app.firstRun.visible) return;
  if (!groupMode(app) || app.groupRemote) {
    const Peer* peer = selectedPeer(app);
    if (peer == nullptr || !peer->Paired || !peer->Online || app.sharing.running()) {
      app.log.appendLog(kLevelWarning, kMsgStartRefused);
      return;
    }
    const win::HWND direction = app.control(idDirection);
    const bool remote =
        direction != win::kNoWindow && app.desktop.sendMessage(direction, win::CB_GETCURSEL, 0, 0) == 1;
    const std::string id = peer->ID, name = peer->Name;
    auto sent = sendChecked(app, {{"command", json::Value::string("start")},
                                  {"peer_id", json::Value::string(id)},
                                  {"controller", json::Value::string(remote ? "remote" : "local")},
                                  {"edge", json::Value::string(selectedEdge(app))}});
    if (sent) {
      app.sharing.startSent(id);
      setStatus(app, "Démarrage du partage avec " + name + "…");
    } else {
      // A node that runs but takes nothing is not starting: the channel's word stays.
      setStatus(app, sent.error().is(uinode::ErrNodeBusy) ? uinode::kMsgNodeBusy : kMsgEngineStarting);
    }
  } else {
    if (app.sharing.running()) return;
    if (!sendCommand(app, "group_start")) return;
    app.sharing.startSent("group");
    setStatus(app, "Démarrage du partage…");
  }
  updateSharingControls(app);
}

void stopSharing(App& app) {
  if (sendCommand(app, "stop")) {
    app.sharing.clear();
    setStatus(app, "Partage arrêté");
  }
  updateSharingControls(app);
}

void releaseAll(App& app) {
  send(app, {{"command", json::Value::string("release_all")}, {"peer_id", json::Value::string(app.releasePeerID())}});
  app.log.appendLog(kLevelInfo, "Demande de libération de toutes les entrées");
}

void toggleSharingFromHotkey(App& app) {
  if (!app.sharingHotkeyEnabled) return;
  if (app.sharingRequested) {
    stopSharing(app);
    app.log.appendLog(kLevelInfo, "Partage arrêté avec le raccourci " + app.sharingHotkey);
    return;
  }
  startSharing(app);
  if (app.sharingRequested) app.log.appendLog(kLevelInfo, "Partage démarré avec le raccourci " + app.sharingHotkey);
}

win::UINT functionKeyVK(win::InterfaceDesktop& desktop, std::string_view name) {
  const uint16_t usage = keymap::HotkeyUsage(name);
  if (usage >= 58 && usage <= 69) return win::VK_F1 + (usage - 58);
  if (usage >= 104 && usage <= 115) return win::VK_F13 + (usage - 104);
  if (usage == 0) return 0;
  const auto entry = adapter::hidUsageToWindowsScan(usage);
  if (!entry) return 0;
  const win::UINT scan = entry->extended ? (entry->scan | 0xE000u) : entry->scan;
  return desktop.mapVirtualKeyEx(scan, win::MAPVK_VSC_TO_VK_EX, desktop.getKeyboardLayout(0));
}

void updateSharingHotkeyRegistration(App& app) {
  if (app.hwnd == win::kNoWindow) return;
  if (app.hotkeyRegistered) {
    (void)app.desktop.unregisterHotKey(app.hwnd, sharingHotkeyID);
    app.hotkeyRegistered = false;
  }
  // The settings page captures keys itself while it shows.
  if (app.settings && app.desktop.isWindowVisible(app.settings->hwnd)) return;
  if (!app.sharingHotkeyEnabled) return;
  const win::UINT vk = functionKeyVK(app.desktop, app.sharingHotkey);
  if (vk == 0) return;
  if (app.desktop.registerHotKey(app.hwnd, sharingHotkeyID, win::MOD_NOREPEAT, vk)) {
    app.hotkeyRegistered = true;
  } else {
    app.log.appendLog(kLevelWarning, "Impossible d’enregistrer le raccourci global " + app.sharingHotkey);
  }
}

}  // namespace vrel::ui
