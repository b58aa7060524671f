// One command of the user interface, as one line of its command channel carries it. Text keys
// left out or empty count as not given; optional keys tell "left out" apart from false or zero;
// a list or map that is absent or null is not given, while an empty one is given (and clears).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appkeys/rule.h"
#include "base/json.h"
#include "base/result.h"
#include "desktopgrid/grid.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"
#include "keymap/usage.h"

namespace vrel::engine {

// Field order is the order of the keys in the record.
struct Command {
  std::string ProfileName;
  std::optional<std::vector<appkeys::Rule>> AppKeyRules;
  std::optional<desktopgrid::Layout> GroupLayout;
  bool KeyObserve = false;
  std::string Command;  // the command's name
  std::string PeerID;
  std::string Controller;
  std::string Edge;
  std::string RequestID;
  std::optional<bool> Accept;
  std::optional<bool> AllowRemoteControl;
  std::optional<double> MouseScale;
  std::optional<double> ScrollScale;
  std::optional<bool> AutoShare;
  std::optional<bool> PreventMacSleep;
  std::optional<bool> PreventDisplaySleep;
  std::optional<bool> StartAtLogin;
  std::optional<int64_t> TransferLimitMiB;
  std::optional<bool> ClipboardRenamePrompt;
  std::optional<int64_t> ClipboardConfirmMB;
  std::optional<int64_t> ClipboardCacheGiB;
  std::string KeyboardProfile;
  std::optional<keymap::Overrides> KeyboardOverrides;
  std::optional<std::vector<keymap::Rule>> KeyboardRules;
  std::optional<bool> ClipboardText;
  std::optional<bool> ClipboardHistory;
  std::optional<int64_t> ClipboardHistoryDays;
  std::string ClipboardHistoryHotkey;
  std::string HistoryID;
  std::optional<bool> SharingHotkeyEnabled;
  std::string CrossingKey;
  std::string SharingHotkey;
  std::optional<double> ScreenOffset;
  std::optional<double> ScreenLocalScale;
  std::optional<double> ScreenRemoteScale;
  std::string TransferID;
  std::optional<keymap::DeviceProfile> Profile;
  std::string WorkshopID;  // accepted; no command reads it
  uint16_t KeyUsage = 0;
  std::string KeyLabel;
  int64_t KeyLayer = 0;
  std::optional<bool> Capture;
  std::string DragID;
  uint64_t WindowID = 0;  // the user interface's window for a native drag
  std::optional<std::vector<std::string>> Paths;
};

inline constexpr std::string_view kErrPeerRequired = "peer_id is required";

// How command lines are read: a key the record does not define and a value of the wrong type
// are errors; key names match in any letter case, a later duplicate wins, text after the first
// value is ignored and invalid UTF-8 in a text reads as U+FFFD.
inline constexpr json::Mode kCommandLineMode{
    .unknownKeys = json::UnknownKeys::kError,
    .keyMatch = json::KeyMatch::kCaseInsensitive,
    .duplicates = json::Duplicates::kLastWins,
    .trailing = json::Trailing::kIgnore,
    .invalidUtf8 = json::InvalidUtf8::kReplace,
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Command& c);

// One command line, without its line feed. The error's cause is for logs; the user interface
// is told only that the line is invalid.
Result<Command> decodeCommand(std::string_view line);

}  // namespace vrel::engine
