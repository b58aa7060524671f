#include "ui/events/node_settings.h"

#include "ui/events/event_values.h"
#include "ui/events/ui_state.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/settings_viewport.h"
#include "ui/startup/start_at_login.h"

namespace vrel::ui {
namespace {

std::string_view whyNotSent(const Error& error) {
  if (error.is(uinode::ErrCommandTooLong)) return kMsgSettingTooLong;
  if (error.is(uinode::ErrNodeBusy)) return kMsgSettingNotSent;
  return kMsgSettingNodeDown;
}

// The Run value follows the person's choice at once; a choice the node never got goes back to
// the node's setting (the opposite of the choice when no snapshot told it).
void putBackStartAtLogin(App& app, const uinode::Command& settings) {
  auto chosen = settings.find("start_at_login");
  if (chosen == settings.end() || app.registry == nullptr || app.programSettings == nullptr) return;
  bool held = !chosen->second.asBool().value_or(false);
  if (const json::Value* config = app.settingsSnapshot.find("config"); config != nullptr && config->asObject()) {
    held = flagOf(*config, "start_at_login").value_or(false);
  }
  if (auto written = setStartAtLogin(*app.registry, held, app.programSettings->executablePath); !written) {
    app.log.appendLog(kLevelError, written.error().text());
  }
}

}  // namespace

bool sendSettings(App& app, uinode::Command settings) {
  settings["command"] = json::Value::string("set_config");
  auto sent = sendChecked(app, settings);
  if (sent) {
    app.settingsUnconfirmed = true;
    return true;
  }
  putBackStartAtLogin(app, settings);
  restoreNodeSettings(app, whyNotSent(sent.error()));
  return false;
}

void restoreNodeSettings(App& app, std::string_view why) {
  if (const json::Value* config = app.settingsSnapshot.find("config"); config != nullptr && config->asObject()) {
    applyConfig(app, *config);
  }
  if (app.settings) {
    SettingsWindow& s = *app.settings;
    // The speeds typed and not taken go with the rest.
    s.generalDirty = false;
    if (s.apps.saving) finishApplicationSave(app, s, why);
  }
  // Refreshes the settings window and repaints the screen layout too.
  updateSelectionUI(app);
  setStatus(app, why);
  if (app.settings) setSettingsFeedback(app, *app.settings, why);
}

void settingsGivenUp(App& app, const std::vector<uinode::Command>& lost) {
  for (const uinode::Command& settings : lost) putBackStartAtLogin(app, settings);
  restoreNodeSettings(app, kMsgSettingNodeDown);
}

void settingsMayBeRefused(App& app) {
  if (app.settingsUnconfirmed) sendCommand(app, "snapshot");
}

}  // namespace vrel::ui
