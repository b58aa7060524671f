#include "store/config_checks.h"

#include <cmath>

#include <fmt/format.h>

#include "appkeys/rule.h"
#include "base/format.h"
#include "historyhotkey/historyhotkey.h"
#include "keymap/device_profile.h"
#include "keymap/hotkey.h"
#include "keymap/rule.h"
#include "keymap/usage.h"

namespace vrel::store {
namespace {

constexpr std::string_view kEscapeKey = "HID:29";
constexpr int kFirstKey = 4;

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
// Integer settings compare as unsigned values, so a negative one is out of range everywhere.
bool within(int64_t v, uint64_t lo, uint64_t hi) {
  auto u = static_cast<uint64_t>(v);
  return u >= lo && u <= hi;
}
bool validCrossingKey(std::string_view key) { return validSharingHotkey(key) && key != kEscapeKey; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool validEdge(std::string_view edge) {
  return edge == "top" || edge == "bottom" || edge == "left" || edge == "right";
}

bool validSharingHotkey(std::string_view key) { return keymap::HotkeyUsage(key) != 0; }

bool validHistoryHotkey(std::string_view shortcut) { return historyhotkey::Parse(shortcut).has_value(); }

bool validKeyboardProfile(std::string_view profile) {
  return profile == "fr-azerty" || profile == "physical";
}

bool validScreenScale(double scale) { return within(scale, 0.25, 4); }

bool validOverrideKey(std::string_view key) {
  auto colon = key.find(':');
  if (colon == std::string_view::npos || key.find(':', colon + 1) != std::string_view::npos) return false;
  if (!keymap::validDirection(key.substr(0, colon))) return false;
  auto code = key.substr(colon + 1);
  if (code.size() != 4 || code[0] != '0' || code[1] != 'x') return false;
  int high = hexDigit(code[2]), low = hexDigit(code[3]);
  return high >= 0 && low >= 0 && high * 16 + low >= kFirstKey;
}

void normalizeConfiguration(Configuration& c) {
  if (!within(c.ClipboardHistoryDays, 1, 365)) c.ClipboardHistoryDays = 7;
  if (!validHistoryHotkey(c.ClipboardHistoryHotkey)) c.ClipboardHistoryHotkey = "CTRL+SHIFT+V";
  if (!within(c.ClipboardConfirmMB, 0, 1'000'000)) c.ClipboardConfirmMB = 0;
  if (!validSharingHotkey(c.CrossingKey)) c.CrossingKey = "HID:2B";
  if (!within(c.ScrollScale, 0.25, 5)) c.ScrollScale = 1;
  if (!within(c.TransferLimitMiB, 0, 1192)) c.TransferLimitMiB = 0;
  if (!within(c.ClipboardCacheGiB, 1, 1024)) c.ClipboardCacheGiB = 20;
  if (!within(c.MouseScale, 0.5, 2)) c.MouseScale = 1;
  if (!validKeyboardProfile(c.KeyboardProfile)) c.KeyboardProfile = "fr-azerty";
  if (!validSharingHotkey(c.SharingHotkey)) c.SharingHotkey = "F14";
  if (!within(c.ScreenOffset, -4, 4)) c.ScreenOffset = 0;
  if (!validScreenScale(c.ScreenLocalScale)) c.ScreenLocalScale = 1;
  if (!validScreenScale(c.ScreenRemoteScale)) c.ScreenRemoteScale = 1;
  std::erase_if(c.KeyboardOverrides,
                [](const auto& entry) { return !validOverrideKey(entry.first) || !keymap::ValidUsage(entry.second); });
}

void repairLoadedConfiguration(Configuration& c) {
  if (!validEdge(c.PreferredEdge)) c.PreferredEdge = "right";
  normalizeConfiguration(c);
}

Result<void> checkConfiguration(Configuration& c) {
  TRY(appkeys::Validate(c.AppKeyRules));
  if (c.CrossingKey.empty()) c.CrossingKey = "HID:2B";
  if (!validCrossingKey(c.CrossingKey)) return Error(std::string(kErrCrossingKeyInvalid));
  if (c.ScrollScale == 0) c.ScrollScale = 1;
  if (c.ClipboardCacheGiB == 0) c.ClipboardCacheGiB = 20;
  if (!within(c.ScrollScale, 0.25, 5)) return Error(std::string(kErrScrollScale));
  if (!within(c.ClipboardConfirmMB, 0, 1'000'000)) return Error(std::string(kErrConfirmThreshold));
  if (!within(c.ClipboardHistoryDays, 1, 365)) return Error(std::string(kErrHistoryDays));
  if (!validHistoryHotkey(c.ClipboardHistoryHotkey)) return Error(std::string(kErrHistoryHotkey));
  if (!within(c.TransferLimitMiB, 0, 1192) || !within(c.ClipboardCacheGiB, 1, 1024)) {
    return Error(std::string(kErrTransferOrCache));
  }
  if (!validEdge(c.PreferredEdge)) return Error("invalid preferred edge " + quote(c.PreferredEdge));
  // Unlike the repair on load, a scale of 0 is refused here.
  if (!(c.MouseScale >= 0.5 && c.MouseScale <= 2)) {
    return Error(fmt::format("mouse scale {:.3f} is outside the supported 0.5..2.0 range", c.MouseScale));
  }
  if (!validKeyboardProfile(c.KeyboardProfile)) {
    return Error("invalid keyboard profile " + quote(c.KeyboardProfile));
  }
  if (!validSharingHotkey(c.SharingHotkey)) return Error("invalid sharing hotkey " + quote(c.SharingHotkey));
  if (!within(c.ScreenOffset, -4, 4)) return Error("invalid screen offset " + formatFloat(c.ScreenOffset));
  if (!validScreenScale(c.ScreenLocalScale) || !validScreenScale(c.ScreenRemoteScale)) {
    return Error(std::string(kErrScreenScales));
  }
  if (c.KeyboardOverrides.size() > kMaxKeyboardOverrides) return Error(std::string(kErrTooManyOverrides));
  TRY(keymap::ValidateRules(c.KeyboardRules));
  TRY(keymap::ValidateDeviceProfile(c.DeviceKeyboard));
  for (const auto& [key, usage] : c.KeyboardOverrides) {
    if (!validOverrideKey(key) || !keymap::ValidUsage(usage)) {
      return Error(fmt::format("invalid keyboard override {} -> {:#x}", quote(key), usage));
    }
  }
  return ok();
}

Result<void> checkDistinctHotkeys(const Configuration& next, const Configuration& stored) {
  if (!next.SharingHotkeyEnabled || next.CrossingKey != next.SharingHotkey) return ok();
  bool unchanged = stored.SharingHotkeyEnabled && stored.CrossingKey == next.CrossingKey &&
                   stored.SharingHotkey == next.SharingHotkey;
  if (unchanged) return ok();
  return Error(std::string(kErrSameHotkeys));
}

}  // namespace vrel::store
