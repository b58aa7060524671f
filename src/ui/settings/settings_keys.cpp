#include "ui/settings/settings_keys.h"

#include "adapter/key_codes.h"
#include "adapter/tags.h"
#include "historyhotkey/historyhotkey.h"
#include "keymap/hotkey.h"
#include "keymap/usage.h"
#include "ui/events/node_settings.h"
#include "ui/history/history_popup.h"
#include "ui/keyboard/hotkey_label.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_repair.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"

namespace vrel::ui {
namespace {

constexpr uint16_t kEscapeUsage = 41;

bool isModifierUsage(uint16_t usage) { return usage >= 224 && usage <= 231; }

bool isModifierKey(win::WPARAM vk) {
  return vk == win::VK_SHIFT || vk == win::VK_CONTROL || vk == win::VK_MENU || vk == win::VK_LWIN ||
         vk == win::VK_RWIN || (vk >= win::VK_LSHIFT && vk <= win::VK_RMENU);
}

// The generic Shift, Control and Alt of a key message as the left or right key.
uint16_t sidedVirtualKey(win::WPARAM vk, uint16_t usage, bool extended) {
  switch (vk) {
    case win::VK_SHIFT:
      return usage == 229 ? win::VK_RSHIFT : win::VK_LSHIFT;
    case win::VK_CONTROL:
      return extended ? win::VK_RCONTROL : win::VK_LCONTROL;
    case win::VK_MENU:
      return extended ? win::VK_RMENU : win::VK_LMENU;
    default:
      return static_cast<uint16_t>(vk);
  }
}

// A history chord from the held modifiers and the key; false when its text does not parse.
bool chooseHistoryChord(App& app, win::WPARAM vk, uint16_t usage) {
  const bool letterOrDigit = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
  historyhotkey::Shortcut chord;
  chord.Modifiers = pressedModifiers(app.desktop);
  chord.Key = letterOrDigit ? std::string(1, static_cast<char>(vk)) : keymap::HotkeyName(usage);
  const std::string text = chord.String();
  if (!historyhotkey::Parse(text)) return false;
  app.clipboardHistoryHotkey = text;
  (void)sendSettings(app, {{"clipboard_history_hotkey", json::Value::string(text)}});
  return true;
}

// The hotkey text of `usage` once the capture ended; none for a key without one, for Escape,
// or for the `other` key while the sharing hotkey is enabled (then with `refusal` shown).
std::optional<std::string> chosenKeyName(App& app, SettingsWindow& s, uint16_t usage, const std::string& other,
                                         const char* refusal) {
  std::string name = keymap::HotkeyName(usage);
  stopSettingsCapture(app, s);
  if (name.empty() || usage == kEscapeUsage) return std::nullopt;
  if (app.sharingHotkeyEnabled && other == name) {
    setSettingsFeedback(app, s, refusal);
    return std::nullopt;
  }
  return name;
}

// Shows the chosen key on its button and tells the node; its label, none when the node did not
// get it (the button then shows the node's key again).
std::optional<std::string> adoptKey(App& app, SettingsWindow& s, int button, std::string_view setting,
                                    const std::string& name) {
  std::string label = hotkeyLabel(app.desktop, name);
  setSettingsControlText(app, s, button, label);
  if (!sendSettings(app, {{std::string(setting), json::Value::string(name)}})) return std::nullopt;
  return label;
}

// A key pressed on the keyboard tab with no capture: it shows on the board as the key this
// computer's profile makes of it, and in this computer's own workshop on every participant's.
void observeKey(App& app, SettingsWindow& s, uint16_t usage) {
  static const keymap::DeviceProfile kNoProfile;
  auto own = s.devices.find(app.localID);
  const keymap::DeviceProfile& profile = own == s.devices.end() ? kNoProfile : own->second.Profile;
  showSettingsPreview(app, s, profile.Logical(usage, keymap::kWindows));
  if (s.owner.empty() || s.owner != app.localID || s.workshop.empty()) return;
  const uint8_t held = pressedModifiers(app.desktop);
  const int layer = ((held & 2) != 0 ? 1 : 0) + ((held & 4) != 0 ? 2 : 0);
  send(app, {{"command", json::Value::string("keyboard_preview")},
             {"key_usage", json::Value::number(std::to_string(usage))},
             {"key_layer", json::Value::number(std::to_string(layer))},
             {"key_observe", json::Value::boolean(true)}});
}

// The key of a "source" capture goes to the workshop with its label on this computer's layout.
void sendSourceKey(App& app, const SettingsWindow& s, uint16_t usage) {
  send(app, {{"command", json::Value::string("keyboard_preview")},
             {"key_usage", json::Value::number(std::to_string(usage))},
             {"key_label", json::Value::string(keyboardLabel(nativeKeyboardProfile(app.desktop), usage, 0))},
             {"key_layer", json::Value::number(std::to_string(s.layer))}});
}

// The key of a "target" capture takes the place of the physical key behind the selected one.
void swapWithPressedKey(App& app, SettingsWindow& s, uint16_t usage) {
  auto device = s.devices.find(s.selectedID);
  if (device == s.devices.end()) return;
  const uint16_t selected = device->second.Profile.Resolve(s.logical, device->second.Platform);
  swapKeyboardKeys(app, s, s.selectedID, selected, usage);
}

}  // namespace

void startSettingsCapture(App& app, SettingsWindow& s, std::string_view mode) {
  stopSettingsCapture(app, s);
  s.captureMode = mode;
  s.captureUntil = app.clock.now() + kSettingsCaptureFor;
  if (mode == "history") {
    // The registered hotkey would take the very chord being chosen.
    updateClipboardHistoryHotkey(app);
    setSettingsControlText(app, s, idSettingsHistoryKey, kPressAShortcut);
    if (const win::HWND button = settingsControlHandle(s, idSettingsHistoryKey); button != win::kNoWindow)
      app.desktop.setFocus(button);
    return;
  }
  const bool hotkey = mode == "hotkey";
  setSettingsControlText(app, s, hotkey ? idSettingsHotkey : idSettingsCrossingKey, kPressAKey);
  setSettingsFeedback(app, s, hotkey ? kMsgHotkeyCapture : kMsgCrossingCapture);
  // The node then also reports the key when it is pressed while the input is on another computer.
  if (hotkey && !s.owner.empty() && s.owner == app.localID)
    send(app, {{"command", json::Value::string("keyboard_capture")}, {"capture", json::Value::boolean(true)}});
  app.desktop.setFocus(s.hwnd);
}

bool handleSettingsKeyMessage(App& app, SettingsWindow& s, const win::MSG& msg) {
  if (msg.message != win::WM_KEYDOWN && msg.message != win::WM_KEYUP && msg.message != win::WM_SYSKEYDOWN &&
      msg.message != win::WM_SYSKEYUP)
    return false;
  const bool up = msg.message == win::WM_KEYUP || msg.message == win::WM_SYSKEYUP;
  const bool extended = (msg.lParam >> 24) & 1;
  const uint16_t usage = adapter::windowsScanToHIDUsage(static_cast<uint32_t>((msg.lParam >> 16) & 0xFF), extended);
  if (usage == 0) return false;
  if (s.consumed.contains(usage)) {
    if (up) s.consumed.erase(usage);
    return true;
  }
  const bool repeat = (msg.lParam >> 30) & 1;
  if ((msg.hwnd != s.hwnd && !app.desktop.isChild(s.hwnd, msg.hwnd)) || app.activePage != kPageSettings || up ||
      repeat)
    return false;
  if (s.apps.recording && s.settingsTab == 3) {
    recordApplicationKey(app, s, sidedVirtualKey(msg.wParam, usage, extended));
    s.consumed.insert(usage);
    return true;
  }
  const std::string mode = s.captureMode;
  if (mode.starts_with("native-") && app.desktop.getMessageExtraInfo() == adapter::vrelKeyboardExtraInfo) {
    setSettingsControlText(app, s, idSettingsNativeStatus, kMsgRepairInjectedKey);
    return true;
  }
  if (mode.empty()) {
    if (s.settingsTab == 2) observeKey(app, s, usage);
    return false;
  }
  if ((mode == "hotkey" || mode == "crossing") && isModifierUsage(usage)) return false;
  if (mode == "history" && isModifierKey(msg.wParam)) return false;
  if (app.clock.now() > s.captureUntil) {
    stopSettingsCapture(app, s);
    return false;
  }
  if (usage == kEscapeUsage && (mode != "history" || pressedModifiers(app.desktop) == 0)) {
    stopSettingsCapture(app, s);
    return true;
  }
  if (mode == "history" && !chooseHistoryChord(app, msg.wParam, usage)) return true;
  stopSettingsCapture(app, s);
  s.consumed.insert(usage);
  if (mode == "crossing") chooseCrossing(app, s, usage);
  if (mode == "hotkey") chooseHotkey(app, s, usage);
  if (mode == "source") sendSourceKey(app, s, usage);
  if (mode == "target") swapWithPressedKey(app, s, usage);
  if (mode.starts_with("native-")) {
    const auto scan = static_cast<uint16_t>((msg.lParam >> 16) & 0xFF);
    receiveNativeKey(app, s, mode, extended ? scan | 0xE000 : scan);
  }
  return true;
}

void chooseCrossing(App& app, SettingsWindow& s, uint16_t usage) {
  const std::optional<std::string> name = chosenKeyName(app, s, usage, app.sharingHotkey, kMsgCrossingIsHotkey);
  if (!name) return;
  s.crossingKey = *name;
  const std::optional<std::string> label = adoptKey(app, s, idSettingsCrossingKey, "crossing_key", *name);
  if (!label) return;
  setSettingsFeedback(app, s, "Maintiens " + *label + " et déplace la souris vers le bord pour passer, sans quitter le plein écran.");
}

void chooseHotkey(App& app, SettingsWindow& s, uint16_t usage) {
  const std::optional<std::string> name = chosenKeyName(app, s, usage, s.crossingKey, kMsgHotkeyIsCrossing);
  if (!name) return;
  app.sharingHotkey = *name;
  const std::optional<std::string> label = adoptKey(app, s, idSettingsHotkey, "sharing_hotkey", *name);
  if (!label) return;
  setSettingsFeedback(app, s, "Touche de démarrage / arrêt : " + *label + ".");
}

}  // namespace vrel::ui
