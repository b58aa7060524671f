#include "ui/settings/settings_capture.h"

#include "base/utf16.h"
#include "ui/history/history_popup.h"
#include "ui/keyboard/hotkey_label.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/window/control_ids.h"

namespace vrel::ui {
namespace {

void setText(App& app, const SettingsWindow& s, int id, std::string_view text) {
  auto found = s.controls.find(id);
  if (found != s.controls.end()) (void)app.desktop.setWindowText(found->second, utf16::fromUtf8(text));
}

void invalidate(App& app, const SettingsWindow& s) { (void)app.desktop.invalidateRect(s.hwnd, nullptr, false); }

// The held modifiers while the keyboard tab is in view, none elsewhere.
void followModifiers(App& app, SettingsWindow& s) {
  std::array<bool, 8> held{};
  if (app.activePage == kPageSettings && s.settingsTab == 2) {
    for (size_t i = 0; i < held.size(); ++i)
      held[i] = (app.desktop.getAsyncKeyState(kModifierVirtualKeys[i]) & 0x8000) != 0;
  }
  if (held == s.modifierPreview) return;
  s.modifierPreview = held;
  invalidate(app, s);
}

}  // namespace

void showSettingsHotkeyLabels(App& app, SettingsWindow& s) {
  if (s.captureMode != "history")
    setText(app, s, idSettingsHistoryKey, historyHotkeyButtonLabel(app.desktop, app.clipboardHistoryHotkey));
  if (s.captureMode != "crossing") setText(app, s, idSettingsCrossingKey, hotkeyLabel(app.desktop, s.crossingKey));
  if (s.captureMode != "hotkey") setText(app, s, idSettingsHotkey, hotkeyLabel(app.desktop, app.sharingHotkey));
}

void stopSettingsCapture(App& app, SettingsWindow& s) {
  stopApplicationRecording(app, s);
  const bool history = s.captureMode == "history";
  s.captureMode.clear();
  showSettingsHotkeyLabels(app, s);
  if (history) updateClipboardHistoryHotkey(app);
  send(app, {{"command", json::Value::string("keyboard_capture")}, {"capture", json::Value::boolean(false)}});
}

void showSettingsPreview(App& app, SettingsWindow& s, uint16_t usage) {
  s.preview = usage;
  s.previewUntil = app.clock.now() + kSettingsPreviewFor;
  invalidate(app, s);
}

void tickSettings(App& app, SettingsWindow& s) {
  const MonoTime now = app.clock.now();
  if (s.apps.saving && now > s.apps.deadline) finishApplicationSave(app, s, kMsgAppRulesUnconfirmed);
  followModifiers(app, s);
  if (s.preview != 0 && now >= s.previewUntil) {
    s.preview = 0;
    invalidate(app, s);
  }
  if (!s.captureMode.empty() && now > s.captureUntil) {
    stopSettingsCapture(app, s);
    setSettingsFeedback(app, s, kMsgCaptureEnded);
  }
  checkKeyboardSaveDeadline(app, s);
}

}  // namespace vrel::ui
