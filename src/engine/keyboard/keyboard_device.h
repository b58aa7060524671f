// The keyboard records that nodes exchange on the command channel: a computer's keyboard, the
// data of the keyboard requests, and the "keyboard_info" reply. Capabilities travel only in
// replies; a request never carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "command/request.h"
#include "keymap/device_profile.h"

namespace vrel::engine {

// Replies come from other versions of the node: other keys are ignored, key names match in
// any letter case, the last of repeated keys wins and invalid UTF-8 reads as U+FFFD.
inline constexpr json::Mode kKeyboardReplyMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                               .keyMatch = json::KeyMatch::kCaseInsensitive,
                                               .duplicates = json::Duplicates::kLastWins,
                                               .trailing = json::Trailing::kError,
                                               .invalidUtf8 = json::InvalidUtf8::kReplace};

inline constexpr std::string_view kKeyboardInfo = "keyboard_info";

// A computer's keyboard, as exchanged between nodes and shown to the user interface.
struct KeyboardDevice {
  bool KeyboardRetention = false;  // the keyboard can stay on it after the pointer went back
  bool TextKeyIdentity = false;    // it takes the key usage that produced a text with the text
  std::string ID{};
  std::string Name{};
  std::string Platform{};  // "windows", "darwin" or "linux"
  keymap::DeviceProfile Profile{};

  bool operator==(const KeyboardDevice&) const = default;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyboardDevice& d);
void encodeJson(json::Writer& w, const KeyboardDevice& d);

// The data of every "keyboard_*" request but "keyboard_info"; empty members are left out.
struct KeyboardPacket {
  bool Observe = false;      // a preview shows the key without choosing it
  std::string Workshop{};    // 32 lower-case hex characters
  std::optional<KeyboardDevice> Device{};  // the sender's keyboard
  std::optional<keymap::DeviceProfile> Profile{};  // a profile to apply
  uint16_t Usage = 0;        // a logical key to preview
  std::string Label{};
  int Layer = 0;             // 0 to 3
  uint64_t Sequence = 0;     // the sender's preview counter

  bool operator==(const KeyboardPacket&) const = default;
};

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyboardPacket& p);
void encodeJson(json::Writer& w, const KeyboardPacket& p);

// A request of `kind` carrying `packet`; a device goes without its capability flags.
Result<command::Request> keyboardRequest(std::string_view kind, KeyboardPacket packet);

// The reply data of "keyboard_info": the local keyboard with its flags, then
// "clipboard_formats": true (this node takes clipboard format bundles).
Result<std::string> keyboardInfoReply(const KeyboardDevice& local);

// A keyboard in a peer's reply; members it does not define are ignored.
Result<KeyboardDevice> decodeKeyboardReply(std::string_view data);

}  // namespace vrel::engine
