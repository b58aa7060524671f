#include "ui/settings/settings_general.h"

#include <cmath>

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/events/event_values.h"
#include "ui/events/node_settings.h"
#include "ui/feature/transfer_views.h"
#include "ui/history/history_popup.h"
#include "ui/keyboard/hotkey_label.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_library.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_viewport.h"
#include "ui/settings/speed_sliders.h"
#include "ui/startup/start_at_login.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

win::HWND controlOf(const SettingsWindow& s, int id) {
  auto found = s.controls.find(id);
  return found == s.controls.end() ? win::kNoWindow : found->second;
}

win::LRESULT sendTo(App& app, const SettingsWindow& s, int id, win::UINT msg, win::WPARAM wParam) {
  const win::HWND hwnd = controlOf(s, id);
  return hwnd == win::kNoWindow ? -1 : app.desktop.sendMessage(hwnd, msg, wParam, 0);
}

void setText(App& app, const SettingsWindow& s, int id, std::string_view text) {
  if (const win::HWND hwnd = controlOf(s, id); hwnd != win::kNoWindow)
    (void)app.desktop.setWindowText(hwnd, utf16::fromUtf8(text));
}

bool ticked(App& app, const SettingsWindow& s, int id) {
  return sendTo(app, s, id, win::BM_GETCHECK, 0) == win::BST_CHECKED;
}

void setTicked(App& app, const SettingsWindow& s, int id, bool on) {
  sendTo(app, s, id, win::BM_SETCHECK, on ? win::BST_CHECKED : win::BST_UNCHECKED);
}

// A number of the config, or none when missing or not finite.
std::optional<double> finiteNumber(const json::Value& config, std::string_view key) {
  const std::optional<double> value = numberOf(config, key);
  return value && std::isfinite(*value) ? value : std::nullopt;
}

bool setConfig(App& app, std::string_view key, json::Value value) {
  return sendSettings(app, {{std::string(key), std::move(value)}});
}

void selectChoices(App& app, SettingsWindow& s, const json::Value& config) {
  for (const SettingsChoice& choice : settingsChoices()) {
    const double value = finiteNumber(config, choice.setting).value_or(choice.missing);
    // A value outside the table keeps the list's selection.
    for (size_t i = 0; i < choice.values.size(); ++i) {
      if (static_cast<double>(choice.values[i]) == std::trunc(value)) sendTo(app, s, choice.id, win::CB_SETCURSEL, i);
    }
  }
}

void changeStartAtLogin(App& app, SettingsWindow& s) {
  const bool enabled = ticked(app, s, idSettingsLogin);
  Result<void> written = std::unexpected(Error("the user's registry is not open"));
  if (app.registry != nullptr && app.programSettings != nullptr)
    written = setStartAtLogin(*app.registry, enabled, app.programSettings->executablePath);
  if (!written) {
    setSettingsFeedback(app, s, written.error().text());
    setTicked(app, s, idSettingsLogin, !enabled);
    refreshSettingsFromParent(app, s);
    return;
  }
  // The person's choice stands: this run's reconciliation, at a first snapshot that may still
  // carry the old setting, must not write the value back. Refused, the value goes back with
  // the control.
  if (setConfig(app, "start_at_login", json::Value::boolean(enabled))) app.loginRestored = true;
}

void openReceivedFiles(App& app) {
  openDataSubfolder(app, kClipboardTransfersFolder);
}

bool handleChoice(App& app, SettingsWindow& s, int id) {
  for (const SettingsChoice& choice : settingsChoices()) {
    if (choice.id != id) continue;
    const win::LRESULT index = sendTo(app, s, id, win::CB_GETCURSEL, 0);
    if (index >= 0 && static_cast<size_t>(index) < choice.values.size())
      setConfig(app, choice.setting, json::Value::number(std::to_string(choice.values[index])));
    return true;
  }
  return false;
}

}  // namespace

void refreshSettingsFromParent(App& app, SettingsWindow& s) {
  if (s.controls.empty()) return;
  const json::Value* config = app.settingsSnapshot.find("config");
  if (config == nullptr || config->asObject() == nullptr) return;
  const json::Value& c = *config;
  s.updating = true;
  if (!s.generalDirty) {
    setText(app, s, idSettingsMouseScale, fmt::format("{:.2f}", app.mouseScale));
    setText(app, s, idSettingsScroll, fmt::format("{:.2f}", finiteNumber(c, "scroll_scale").value_or(1)));
    syncSpeedSliders(app, s);
  }
  setTicked(app, s, idSettingsRenamePrompt, flagOf(c, "clipboard_rename_prompt").value_or(false));
  setTicked(app, s, idSettingsSystemSleep, flagOf(c, "prevent_mac_sleep").value_or(false));
  setTicked(app, s, idSettingsDisplaySleep, flagOf(c, "prevent_display_sleep").value_or(false));
  setTicked(app, s, idSettingsLogin, flagOf(c, "start_at_login").value_or(false));
  setTicked(app, s, idSettingsClipboard, app.clipboardText);
  setTicked(app, s, idSettingsHistory, app.clipboardHistoryEnabled);
  setTicked(app, s, idSettingsHotkeyOn, app.sharingHotkeyEnabled);
  selectChoices(app, s, c);
  s.crossingKey = textOf(c, "crossing_key");
  if (s.crossingKey.empty()) s.crossingKey = "HID:2B";
  showSettingsHotkeyLabels(app, s);
  refreshApplicationRules(app, s, c);
  refreshKeyboardFromParent(app, s, c);
  s.updating = false;
}

bool handleSettingsCommand(App& app, SettingsWindow& s, int id, int notification) {
  if (s.updating) return false;
  const bool clicked = notification == win::BN_CLICKED;
  switch (id) {
    case idSettingsTabGeneral:
    case idSettingsTabClipboard:
    case idSettingsTabKeyboard:
    case idSettingsTabApps:
      if (clicked) selectSettingsTab(app, s, id - idSettingsTabGeneral);
      return true;
    case idSettingsClipboard:
      if (clicked && setConfig(app, "clipboard_text", json::Value::boolean(ticked(app, s, id))))
        setSettingsFeedback(app, s, "Application du réglage presse-papiers…");
      return true;
    case idSettingsHotkey:
    case idSettingsCrossingKey:
    case idSettingsHistoryKey:
      if (clicked)
        startSettingsCapture(app, s, id == idSettingsHotkey ? "hotkey" : id == idSettingsCrossingKey ? "crossing" : "history");
      return true;
    case idSettingsHotkeyOn:
      if (clicked) setConfig(app, "sharing_hotkey_enabled", json::Value::boolean(ticked(app, s, id)));
      return true;
    case idSettingsLogin:
      if (clicked) changeStartAtLogin(app, s);
      return true;
    case idSettingsDisplaySleep:
    case idSettingsSystemSleep:
      setConfig(app, id == idSettingsDisplaySleep ? "prevent_display_sleep" : "prevent_mac_sleep",
                json::Value::boolean(ticked(app, s, id)));
      return true;
    case idSettingsRenamePrompt:
      if (clicked) setConfig(app, "clipboard_rename_prompt", json::Value::boolean(ticked(app, s, id)));
      return true;
    case idSettingsHistory:
      if (!clicked) return true;
      setConfig(app, "clipboard_history", json::Value::boolean(ticked(app, s, id)));
      updateClipboardHistoryHotkey(app);
      return true;
    case idSettingsGeneralApply:
      applyGeneral(app, s);
      return true;
    case idSettingsCacheInfo:
      sendCommand(app, "clipboard_cache_info");
      return true;
    case idSettingsHistoryShow:
      sendCommand(app, "clipboard_history_list");
      return true;
    case idSettingsHistoryClear:
      sendCommand(app, "clipboard_history_clear");
      return true;
    case idSettingsCache:
      openReceivedFiles(app);
      return true;
    case idSettingsMouseScale:
    case idSettingsScroll:
      if (notification == win::EN_CHANGE) {
        s.generalDirty = true;
        syncSpeedSliders(app, s);
      }
      return true;
    default:
      if (handleAppRulesCommand(app, s, id, notification)) return true;
      if (notification == win::CBN_SELCHANGE) return handleChoice(app, s, id);
      return false;
  }
}

void handleSettingsEvent(App& app, SettingsWindow& s, const json::Value& event) {
  const std::string name = textOf(event, "event");
  if (name == "keyboard_library") {
    receiveKeyboardLibrary(app, s, event);
  } else if (handleKeyboardEvent(app, s, event)) {
  } else if (name == "clipboard_state") {
    if (!flagOf(event, "ok").value_or(false)) {
      setSettingsFeedback(app, s, "Presse-papiers : " + textOf(event, "message"));
    } else if (flagOf(event, "enabled").value_or(false)) {
      setSettingsFeedback(app, s, "Presse-papiers activé : les prochaines copies seront partagées.");
    } else {
      setSettingsFeedback(app, s,
                          "Presse-papiers désactivé : aucune lecture ni échange. Souris et clavier restent actifs.");
    }
  } else if (name == "clipboard_cache") {
    setText(app, s, idSettingsCacheText,
            "Fichiers reçus : " + featureByteSize(featureNumber(event.find("bytes_used"))) +
                " utilisés. Conservation jusqu’à suppression manuelle.");
  }
}

}  // namespace vrel::ui
