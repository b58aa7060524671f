#include "ui/events/engine_events.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/json.h"
#include "ui/diagnostics/diagnostic_page.h"
#include "ui/events/event_values.h"
#include "ui/app.h"
#include "ui/devices/device_profiles.h"
#include "ui/events/node_settings.h"
#include "ui/events/ui_state.h"
#include "ui/filedrop/file_drop.h"
#include "ui/guide/first_run_guide.h"
#include "ui/history/history_popup.h"
#include "ui/settings/settings_general.h"
#include "ui/sharing/sharing_controls.h"
#include "ui/update/update_runs.h"
#include "ui/window/box_queue.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

void handleLog(App& app, const json::Value& event) {
  std::string level = textOf(event, "level");
  std::ranges::transform(level, level.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  app.log.appendLog(level.empty() ? kLevelInfo : level, textOf(event, "message"));
}

void handleError(App& app, const json::Value& event, bool fatal) {
  app.sharing.pending = false;
  updateSharingControls(app);
  std::string message = textOf(event, "message");
  if (message.empty()) message = kMsgUnknownError;
  app.log.appendLog(kLevelError, message);
  setStatus(app, kMsgErrorStatus);
  if (fatal) queueBox(app, {.text = message, .flags = win::MB_ICONWARNING});
}

void handleSharing(App& app, const json::Value& event) {
  if (auto armed = flagOf(event, "armed")) {
    app.sharing.sharingEvent(*armed, textOf(event, "peer_id"));
    updateSharingControls(app);
  }
  const json::Value* restart = event.find("restart_required");
  if (restart == nullptr || !restart->asBool().value_or(false)) return;
  std::string text = textOf(event, "message");
  if (text.empty()) text = kMsgRestartRequired;
  setStatus(app, text);
  app.log.appendLog(kLevelInfo, text);
  updateSelectionUI(app);
}

void handleProfileApplied(App& app, const json::Value& event) {
  app.selectedPeerID = textOf(event, "peer_id");
  if (win::HWND direction = app.control(idDirection); direction != win::kNoWindow) {
    app.desktop.sendMessage(direction, win::CB_SETCURSEL, textOf(event, "controller") == "remote" ? 1 : 0, 0);
  }
  sortAndRefreshPeers(app);
  setStatus(app, "Disposition «" + textOf(event, "name") + "» appliquée");
}

}  // namespace

void handleEngineLine(App& app, std::string_view line) {
  auto decoded = json::parse(line, json::Mode{});
  if (!decoded || decoded->asObject() == nullptr) {
    app.log.appendLog(kLevelError, kMsgInvalidLine);
    return;
  }
  const json::Value& event = *decoded;
  recordDiagnosticEvent(app, event);
  if (app.nativeDrag) app.nativeDrag->handle(event);
  const std::string name = textOf(event, "event");
  if (name == "log") {
    handleLog(app, event);
  } else if (name == "peer") {
    if (const json::Value* value = event.find("peer")) {
      if (auto peer = parsePeer(*value)) upsertPeer(app, textOf(event, "kind"), std::move(*peer));
    }
  } else if (name == "error" || name == "fatal") {
    handleError(app, event, name == "fatal");
    if (name == "error") settingsMayBeRefused(app);
  } else if (name == "paired") {
    app.log.appendLog(kLevelInfo, "Appairage mémorisé avec " + textOf(event, "name"));
    sendCommand(app, "snapshot");
  } else if (name == "unpaired") {
    app.log.appendLog(kLevelInfo, "Appareil dissocié");
    sendCommand(app, "snapshot");
  } else if (name == "session") {
    applySession(app, event);
  } else if (name == "sharing") {
    handleSharing(app, event);
  } else if (name == "snapshot") {
    refreshScreenProfiles(app, event);
    applySnapshot(app, event);
  } else if (name == "first_run") {
    renderFirstRun(app, event.find("guide"));
  } else if (name == "pair_prompt") {
    showPairPrompt(app, event);
  } else if (name == "pair_prompt_ended") {
    withdrawPairingQuestion(app, textOf(event, "request_id"));
  } else if (name == "engine_ready") {
    applyLocal(app, event.find("local"));
    writeUpdateReadyMarker(app);
    app.log.appendLog(kLevelInfo, kMsgEngineReady);
    sendKeyboardLayout(app);
  } else if (name == "keyboard_workshop") {
    app.activePage = kPageSettings;
    setActivePage(app, kPageSettings);
    if (app.settings) handleSettingsEvent(app, *app.settings, event);
  } else if (name == "node_stopped") {
    withdrawPairingQuestion(app, "");  // the requests ended with the node
    renderFirstRun(app, nullptr);
    app.sharing.clear();
    updateSharingControls(app);
    closeFeatureHUDs(app);
  } else if (name == "typing_guard") {
    showTypingGuard(app, event);
  } else if (name == "clipboard_transfer") {
    showClipboardTransfer(app, event);
  } else if (name == "clipboard_state" || name == "clipboard_cache" || name.starts_with("keyboard_")) {
    if (app.settings) handleSettingsEvent(app, *app.settings, event);
  } else if (name == "files_received") {
    fileDropReceived(app);
  } else if (name == "clipboard_history") {
    showClipboardHistory(app, event);
  } else if (name == "screen_profile_applied") {
    handleProfileApplied(app, event);
  } else if (name == "update_check_result") {
    handleUpdateCheckResult(app, event);
  } else if (name == "update_download_result") {
    handleUpdateDownloadResult(app, event);
  }
}

}  // namespace vrel::ui
