#include "ui/settings/keyboard_tab.h"

#include <cmath>

#include "base/utf16.h"
#include "keymap/keymap_json.h"
#include "keymap/text.h"
#include "keymap/usage.h"
#include "ui/events/event_values.h"
#include "ui/keyboard/native_profile.h"
#include "ui/repair/native_repair_registry.h"
#include "ui/settings/keyboard_board.h"
#include "ui/settings/keyboard_library.h"
#include "ui/settings/keyboard_repair.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_viewport.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr char kSavingLabel[] = "Enregistrement…";
constexpr char kSaveLabel[] = "Valider les claviers";
constexpr char kSavedLabel[] = "Claviers enregistrés";

void addItem(App& app, win::HWND list, std::string_view text) {
  const std::u16string item = utf16::fromUtf8(text);
  app.desktop.sendMessage(list, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item.c_str()));
}

void invalidate(App& app, const SettingsWindow& s) { (void)app.desktop.invalidateRect(s.hwnd, nullptr, false); }

// A usage the node sent: outside 4..231 it names no key of the tables, and counts as absent.
uint16_t keyUsage(const json::Value& event, std::string_view key) {
  const std::optional<double> usage = numberOf(event, key);
  if (!usage || !std::isfinite(*usage) || *usage < 4 || *usage > 231) return 4;
  return static_cast<uint16_t>(*usage);
}

void selectLayer(App& app, SettingsWindow& s, int layer) {
  s.layer = std::clamp(layer, 0, 3);
  if (const win::HWND list = settingsControlHandle(s, idSettingsLayer); list != win::kNoWindow)
    app.desktop.sendMessage(list, win::CB_SETCURSEL, static_cast<win::WPARAM>(s.layer), 0);
}

void markChanged(App& app, SettingsWindow& s, const std::string& id) {
  s.changed.insert(id);
  updateKeyboardSaveButton(app, s);
}

void receiveWorkshop(App& app, SettingsWindow& s, const json::Value& event) {
  if (s.captureMode != "history") stopSettingsCapture(app, s);
  s.workshop = textOf(event, "workshop_id");
  const json::Value* ownerValue = event.find("owner");
  const std::optional<SettingsDevice> owner =
      ownerValue == nullptr ? std::nullopt : readEventRecord<SettingsDevice>(*ownerValue);
  s.owner = owner ? owner->ID : "";
  setSettingsControlText(app, s, idSettingsKeyboardUsed, "Clavier utilisé : " + (owner ? owner->Name : ""));
  if (s.changed.empty()) {
    s.devices.clear();
    s.originals.clear();
    s.order.clear();
  }
  if (const json::Value* devices = event.find("devices"); devices != nullptr && devices->asArray() != nullptr) {
    for (const json::Value& element : *devices->asArray()) {
      if (auto device = readEventRecord<SettingsDevice>(element)) receiveKeyboardDevice(app, s, *device, false);
    }
  }
  enableSettingsControl(app, s, idSettingsCapture, !s.owner.empty() && s.owner == app.localID);
  setSettingsFeedback(app, s, kMsgWorkshopOpen);
}

void receivePreview(App& app, SettingsWindow& s, const json::Value& event) {
  if (textOf(event, "workshop_id") != s.workshop) return;
  const uint16_t usage = keyUsage(event, "key_usage");
  showSettingsPreview(app, s, usage);
  if (flagOf(event, "key_observe").value_or(false)) return;
  // The crossing, history and repair captures take their key from this keyboard only.
  if (s.captureMode == "crossing" || s.captureMode == "history" || s.captureMode.starts_with("native-")) return;
  if (s.captureMode == "hotkey") {
    if (auto own = s.devices.find(app.localID); own != s.devices.end())
      chooseHotkey(app, s, own->second.Profile.Resolve(usage, keymap::kWindows));
    return;
  }
  stopSettingsCapture(app, s);
  s.logical = usage;
  const std::optional<double> layer = numberOf(event, "key_layer");
  selectLayer(app, s, layer && std::isfinite(*layer) ? static_cast<int>(*layer) : 0);
  refreshKeyboardSelection(app, s);
}

void useOwnKeyboard(App& app, SettingsWindow& s) {
  stopSettingsCapture(app, s);
  s.reportUnavailable = true;
  sendCommand(app, "keyboard_open");
}

void startSourceCapture(App& app, SettingsWindow& s) {
  if (s.owner.empty() || s.owner != app.localID) return;
  s.captureMode = "source";
  s.captureUntil = app.clock.now() + kSettingsCaptureFor;
  send(app, {{"command", json::Value::string("keyboard_capture")},
             {"capture", json::Value::boolean(true)},
             {"key_layer", json::Value::number(std::to_string(s.layer))}});
  setSettingsFeedback(app, s, kMsgPressAKey);
  app.desktop.setFocus(s.hwnd);
}

void startTargetCapture(App& app, SettingsWindow& s) {
  if (s.selectedID.empty() || s.selectedID != app.localID) {
    setSettingsFeedback(app, s, kMsgTargetElsewhere);
    return;
  }
  stopSettingsCapture(app, s);
  s.captureMode = "target";
  s.captureUntil = app.clock.now() + kSettingsCaptureFor;
  setSettingsFeedback(app, s, kMsgPressTargetKey);
  app.desktop.setFocus(s.hwnd);
}

void pasteCharacter(App& app, SettingsWindow& s) {
  const win::HWND edit = settingsControlHandle(s, idSettingsTargetText);
  if (edit == win::kNoWindow) return;
  (void)app.desktop.setWindowText(edit, u"");
  app.desktop.sendMessage(edit, win::EM_SETSEL, 0, static_cast<win::LPARAM>(-1));
  app.desktop.sendMessage(edit, win::WM_PASTE, 0, 0);
  assignKeyboardCharacter(app, s);
}

void swapWithChoice(App& app, SettingsWindow& s) {
  auto device = s.devices.find(s.selectedID);
  const win::HWND list = settingsControlHandle(s, idSettingsTarget);
  if (device == s.devices.end() || list == win::kNoWindow) return;
  const win::LRESULT index = app.desktop.sendMessage(list, win::CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= s.keyChoices.size()) return;
  const keymap::DeviceProfile& profile = device->second.Profile;
  swapKeyboardKeys(app, s, s.selectedID, profile.Resolve(s.logical, device->second.Platform),
                   s.keyChoices[static_cast<size_t>(index)]);
}

void undoChanges(App& app, SettingsWindow& s) {
  auto device = s.devices.find(s.selectedID);
  auto original = s.originals.find(s.selectedID);
  if (device == s.devices.end() || original == s.originals.end()) return;
  device->second.Profile = original->second;
  s.changed.erase(s.selectedID);
  refreshKeyboardSelection(app, s);
  setSettingsFeedback(app, s, kMsgKeyboardHint);
}

void resetBindings(App& app, SettingsWindow& s) {
  auto device = s.devices.find(s.selectedID);
  if (device == s.devices.end()) return;
  device->second.Profile.Bindings.clear();
  markChanged(app, s, s.selectedID);
  refreshKeyboardSelection(app, s);
}

void nextDevices(App& app, SettingsWindow& s) {
  s.page += boardCapacity(s);
  if (s.page >= static_cast<int>(s.order.size())) s.page = 0;
  buildKeys(app, s);
  invalidate(app, s);
}

}  // namespace

void receiveKeyboardDevice(App& app, SettingsWindow& s, const SettingsDevice& device, bool saved) {
  auto known = s.devices.find(device.ID);
  if (known != s.devices.end() && known->second == device && !saved) return;
  send(app, {{"command", json::Value::string("keyboard_library")},
             {"peer_id", json::Value::string(device.ID)},
             {"profile", profileValue(device.Profile)}});
  if (!s.changed.contains(device.ID) || saved) {
    if (known == s.devices.end() && device.ID == app.localID) s.order.push_back(device.ID);
    s.devices[device.ID] = device;
    s.originals[device.ID] = device.Profile;
    if (device.ID == app.localID) s.selectedID = device.ID;
    if (saved) {
      s.changed.erase(device.ID);
      s.saving.erase(device.ID);
      setSettingsFeedback(app, s, "Clavier de " + device.Name + " enregistré.");
    }
    updateKeyboardSaveButton(app, s);
    buildKeys(app, s);
    refreshKeyboardSelection(app, s);
    return;
  }
  auto original = s.originals.find(device.ID);
  const uint64_t revision = original == s.originals.end() ? 0 : original->second.Revision;
  if (device.Profile.Revision > revision) {
    s.originals[device.ID] = device.Profile;
    setSettingsFeedback(app, s, device.Name + kMsgChangedElsewhere);
  }
}

void refreshKeyboardSelection(App& app, SettingsWindow& s) {
  refreshKeyboardLibrary(app, s);
  updateKeyboardSaveButton(app, s);
  auto selected = s.devices.find(s.selectedID);
  if (selected == s.devices.end()) return;
  const bool wasUpdating = s.updating;
  s.updating = true;
  const SettingsDevice& device = selected->second;
  const uint16_t physical = device.Profile.Resolve(s.logical, device.Platform);
  setSettingsControlText(app, s, idSettingsSelectedKey, device.Name + " · touche " + keyboardLabel(device.Profile, physical, s.layer));
  auto binding = device.Profile.Bindings.find(s.logical);
  keymap::KeyBinding shown = binding == device.Profile.Bindings.end() ? keymap::KeyBinding{} : binding->second;
  setSettingsControlText(app, s, idSettingsTargetText, bindingLayerText(shown, s.layer));
  if (const win::HWND list = settingsControlHandle(s, idSettingsTarget); list != win::kNoWindow) {
    app.desktop.sendMessage(list, win::CB_RESETCONTENT, 0, 0);
    s.keyChoices = keyChoiceUsages();
    for (size_t i = 0; i < s.keyChoices.size(); ++i) {
      addItem(app, list, keyboardLabel(device.Profile, s.keyChoices[i], 0));
      if (s.keyChoices[i] == physical) app.desktop.sendMessage(list, win::CB_SETCURSEL, i, 0);
    }
  }
  s.updating = wasUpdating;
  invalidate(app, s);
}

void updateKeyboardSaveButton(App& app, SettingsWindow& s) {
  const win::HWND button = settingsControlHandle(s, idSettingsSave);
  if (button == win::kNoWindow) return;
  const bool ready = !s.changed.empty() && s.saving.empty();
  (void)app.desktop.enableWindow(button, ready);
  const std::u16string label = utf16::fromUtf8(!s.saving.empty() ? kSavingLabel : ready ? kSaveLabel : kSavedLabel);
  if (app.desktop.getWindowText(button) != label) (void)app.desktop.setWindowText(button, label);
}

void saveKeyboards(App& app, SettingsWindow& s) {
  stopSettingsCapture(app, s);
  if (s.changed.empty()) {
    setSettingsFeedback(app, s, kMsgAlreadySaved);
    return;
  }
  for (const std::string& id : s.changed) {
    auto device = s.devices.find(id);
    if (device == s.devices.end()) continue;
    s.saving.insert(id);
    send(app, {{"command", json::Value::string("keyboard_apply")},
               {"peer_id", json::Value::string(id)},
               {"profile", profileValue(device->second.Profile)}});
  }
  s.saveDeadline = app.clock.now() + kKeyboardSaveWait;
  updateKeyboardSaveButton(app, s);
  refreshKeyboardLibrary(app, s);
  setSettingsFeedback(app, s, kMsgSavingKeyboards);
}

void checkKeyboardSaveDeadline(App& app, SettingsWindow& s) {
  if (s.saving.empty() || app.clock.now() < s.saveDeadline) return;
  s.saving.clear();
  updateKeyboardSaveButton(app, s);
  refreshKeyboardLibrary(app, s);
  setSettingsFeedback(app, s, kMsgNotConfirmed);
}

void assignKeyboardCharacter(App& app, SettingsWindow& s) {
  const win::HWND edit = settingsControlHandle(s, idSettingsTargetText);
  const std::string text = edit == win::kNoWindow ? "" : utf16::toUtf8(app.desktop.getWindowText(edit));
  if (!keymap::assignableCharacter(text, s.logical)) {
    setSettingsFeedback(app, s, kMsgCharacterRefused);
    return;
  }
  auto device = s.devices.find(s.selectedID);
  if (device == s.devices.end()) return;
  keymap::KeyBinding& binding = device->second.Profile.Bindings[s.logical];
  if (keymap::IsModifier(binding.Usage)) binding.Usage = 0;
  bindingLayerText(binding, s.layer) = text;
  markChanged(app, s, s.selectedID);
  refreshKeyboardSelection(app, s);
  setSettingsFeedback(app, s, kMsgCharacterReady);
}

void swapKeyboardKeys(App& app, SettingsWindow& s, const std::string& id, uint16_t first, uint16_t second) {
  auto device = s.devices.find(id);
  if (device == s.devices.end()) return;
  keymap::DeviceProfile& profile = device->second.Profile;
  const uint16_t a = logicalAt(profile, first, device->second.Platform);
  const uint16_t b = logicalAt(profile, second, device->second.Platform);
  profile.Swap(a, b, device->second.Platform);
  s.selectedID = id;
  s.logical = a;
  markChanged(app, s, id);
  refreshKeyboardSelection(app, s);
  setSettingsFeedback(app, s, kMsgSwapReady);
}

void toggleKeyboardSection(App& app, SettingsWindow& s) {
  s.localRepairExpanded = !s.localRepairExpanded;
  setSettingsControlText(app, s, idSettingsKeyboardDisclosure,
          s.localRepairExpanded ? "▼  Correction locale Windows · avancé" : "▶  Correction locale Windows · avancé");
  if (!s.localRepairExpanded) {
    if (s.captureMode != "hotkey" && s.captureMode != "crossing" && s.captureMode != "history")
      stopSettingsCapture(app, s);
    s.preview = 0;
    s.modifierPreview = {};
    s.drag.reset();
    if (app.desktop.getCapture() == s.hwnd) (void)app.desktop.releaseCapture();
    if (const win::HWND button = settingsControlHandle(s, idSettingsKeyboardDisclosure); button != win::kNoWindow)
      app.desktop.setFocus(button);
  }
  resizeCurrentViewport(app, s);
}

bool handleKeyboardCommand(App& app, SettingsWindow& s, int id, int notification) {
  if (s.updating) return false;
  switch (id) {
    case idSettingsOwnKeyboard:
      useOwnKeyboard(app, s);
      return true;
    case idSettingsCapture:
      startSourceCapture(app, s);
      return true;
    case idSettingsCaptureTarget:
      startTargetCapture(app, s);
      return true;
    case idSettingsLayer:
      if (notification == win::CBN_SELCHANGE) {
        const win::LRESULT layer = app.desktop.sendMessage(settingsControlHandle(s, id), win::CB_GETCURSEL, 0, 0);
        s.layer = layer < 0 ? 0 : static_cast<int>(layer);
        refreshKeyboardSelection(app, s);
      }
      return true;
    case idSettingsCharacter:
      assignKeyboardCharacter(app, s);
      return true;
    case idSettingsPasteCharacter:
      pasteCharacter(app, s);
      return true;
    case idSettingsApplyMap:
      swapWithChoice(app, s);
      return true;
    case idSettingsUndo:
      undoChanges(app, s);
      return true;
    case idSettingsResetMap:
      resetBindings(app, s);
      return true;
    case idSettingsSave:
      saveKeyboards(app, s);
      return true;
    case idSettingsNext:
      nextDevices(app, s);
      return true;
    case idSettingsKeyboardDisclosure:
      toggleKeyboardSection(app, s);
      return true;
    case idSettingsNativeSquare:
    case idSettingsNativeLess:
      beginNativeKeyCapture(app, s, id == idSettingsNativeSquare);
      return true;
    case idSettingsNativeApply:
    case idSettingsNativeUndo:
      requestNativeRepair(app, s, id == idSettingsNativeApply ? kActionEnable : kActionRestore);
      return true;
    default:
      return false;
  }
}

bool handleKeyboardEvent(App& app, SettingsWindow& s, const json::Value& event) {
  const std::string name = textOf(event, "event");
  if (name == "keyboard_workshop") {
    receiveWorkshop(app, s, event);
  } else if (name == "keyboard_device") {
    const json::Value* value = event.find("device");
    if (auto device = value == nullptr ? std::nullopt : readEventRecord<SettingsDevice>(*value))
      receiveKeyboardDevice(app, s, *device, flagOf(event, "saved").value_or(false));
  } else if (name == "keyboard_preview") {
    receivePreview(app, s, event);
  } else if (name == "keyboard_closed") {
    stopSettingsCapture(app, s);
    s.owner.clear();
    enableSettingsControl(app, s, idSettingsCapture, false);
    setSettingsFeedback(app, s, kMsgWorkshopClosed);
  } else if (name == "keyboard_save_failed") {
    s.saving.erase(textOf(event, "peer_id"));
    updateKeyboardSaveButton(app, s);
    refreshKeyboardLibrary(app, s);
    setSettingsFeedback(app, s, textOf(event, "message"));
  } else if (name == "keyboard_unavailable") {
    if (s.reportUnavailable) setSettingsFeedback(app, s, textOf(event, "message"));
  } else {
    return false;
  }
  return true;
}

void refreshKeyboardFromParent(App& app, SettingsWindow& s, const json::Value& config) {
  const json::Value* value = config.find("device_keyboard");
  if (value == nullptr) return;
  auto profile = readEventRecord<keymap::DeviceProfile>(*value);
  if (!profile) return;
  receiveKeyboardDevice(app, s, {app.localID, app.localName, "windows", std::move(*profile)}, false);
}

}  // namespace vrel::ui
