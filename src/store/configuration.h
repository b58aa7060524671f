// The user's settings as the node keeps them under "config" in state.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appkeys/rule.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"
#include "keymap/usage.h"

namespace vrel::store {

// The remembered sharing plan; its meaning and checks belong to start-up sharing.
struct SharingPlan {
  std::string Mode;  // "local", "remote" or "group"
  std::string PeerID;
  std::string Edge;
  bool operator==(const SharingPlan&) const = default;
};

// Field order is the order of the keys in state.json; the initialisers are the defaults.
struct Configuration {
  std::vector<appkeys::Rule> AppKeyRules;
  bool AutoShare = false;
  std::optional<SharingPlan> LastSharing;
  bool AllowRemoteControl = true;
  std::string PreferredEdge = "right";
  bool PreventMacSleep = false;
  bool PreventDisplaySleep = false;
  bool StartAtLogin = false;
  double MouseScale = 1;
  double ScrollScale = 1;
  int64_t TransferLimitMiB = 0;
  int64_t ClipboardCacheGiB = 20;
  bool ClipboardRenamePrompt = false;
  int64_t ClipboardConfirmMB = 0;
  std::string KeyboardProfile = "fr-azerty";
  // Keyed "<source>><target>:0x<hex>"; the value is the HID usage that replaces the source key.
  keymap::Overrides KeyboardOverrides;
  std::vector<keymap::Rule> KeyboardRules;
  keymap::DeviceProfile DeviceKeyboard;
  bool ClipboardText = true;
  bool ClipboardHistory = false;
  int64_t ClipboardHistoryDays = 7;
  std::string ClipboardHistoryHotkey = "CTRL+SHIFT+V";
  bool SharingHotkeyEnabled = true;
  std::string CrossingKey = "HID:2B";
  std::string SharingHotkey = "F14";
  double ScreenOffset = 0;
  double ScreenLocalScale = 1;
  double ScreenRemoteScale = 1;
};

}  // namespace vrel::store
