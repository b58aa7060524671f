#include "ui/app.h"

#include "base/files.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "ui/events/node_settings.h"
#include "ui/events/ui_state.h"
#include "ui/keyboard/native_profile.h"
#include "ui/window/boxes.h"
#include "win/user_storage.h"
#include "win/window_constants.h"

namespace vrel::ui {

inline constexpr char kStartFailureStatus[] = "Erreur de démarrage";

std::string_view levelText(uinode::LogLevel level) {
  switch (level) {
    case uinode::LogLevel::kInfo:
      return kLevelInfo;
    case uinode::LogLevel::kWarning:
      return kLevelWarning;
    case uinode::LogLevel::kError:
      return kLevelError;
  }
  return kLevelInfo;
}

void App::wakeMainThread() { (void)desktop.postMessage(hwnd, wmEngineEvent, 0, 0); }

void App::showStartFailure(std::string_view message) {
  setStatus(kStartFailureStatus);
  queueBox(*this, {.text = std::string(message), .flags = win::MB_ICONWARNING});
}

void App::setStatus(std::string_view status) { ui::setStatus(*this, status); }

void App::settingsNotApplied(const std::vector<uinode::Command>& lost) { settingsGivenUp(*this, lost); }

Result<void> sendChecked(App& app, const uinode::Command& command) {
  if (!app.node) return Error::of(uinode::ErrNoNode);
  return app.node->send(command);
}

bool send(App& app, const uinode::Command& command) { return sendChecked(app, command).has_value(); }

void openDataSubfolder(App& app, std::string_view name) {
  const std::string base = win::localAppDataFolder().value_or("");
  const std::string data = base.empty() ? std::string(uinode::kFolderName) : pathInFolder(base, uinode::kFolderName);
  const std::string folder = pathInFolder(data, name);
  (void)makeFolders(folder, 0700);
  openURL(app.desktop, folder);
}

bool sendCommand(App& app, std::string_view name) {
  return send(app, {{"command", json::Value::string(std::string(name))}});
}

void sendKeyboardLayout(App& app) {
  if (!app.node) return;
  send(app, {{"command", json::Value::string("keyboard_layout")},
             {"profile", profileValue(nativeKeyboardProfile(app.desktop))}});
}

void App::appendLog(uinode::LogLevel level, std::string_view message) { log.appendLog(levelText(level), message); }

void App::logFileOnly(uinode::LogLevel level, std::string_view message) {
  log.logFileOnly(levelText(level), message);
}

std::string App::writeCrashReport(std::string_view component, std::string_view failure) {
  return log.writeCrashReport(component, failure);
}

void App::stopUpdateRuns() {
  updateStop.cancel();
  updateTasks.waitAll();
}

win::HWND App::control(int id) const {
  auto it = controls.find(id);
  return it == controls.end() ? win::kNoWindow : it->second;
}

}  // namespace vrel::ui
