// The keyboard tab's records as the node sends them: one computer's keyboard and the saved
// profiles of its library; and a profile as a command carries it.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "keymap/device_profile.h"
#include "win/interface_desktop.h"

namespace vrel::ui {

// One computer's keyboard: "id", "name", "platform" and "profile"; other keys are ignored.
struct SettingsDevice {
  std::string ID, Name, Platform;
  keymap::DeviceProfile Profile;
  bool operator==(const SettingsDevice&) const = default;
};

// One entry of a keyboard's library: a history snapshot has no name.
struct SavedKeyboard {
  std::string Name;
  std::optional<WallTime> Created;  // none for the zero time
  keymap::DeviceProfile Profile;
};

// One key drawn on the board: the computer it belongs to, its physical usage and where it is,
// in device pixels of the window.
struct SettingsKey {
  std::string device;
  uint16_t usage = 0;
  win::RECT bounds;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, SettingsDevice& device);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, SavedKeyboard& saved);

// The profile as the "profile" of a command.
json::Value profileValue(const keymap::DeviceProfile& profile);

}  // namespace vrel::ui
