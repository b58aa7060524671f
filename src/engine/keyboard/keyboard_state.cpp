#include "engine/keyboard/keyboard_state.h"

#include <mutex>

namespace vrel::engine {
namespace {

// A "linux" keyboard translates logical keys only with legends to go by, and a peer on
// "linux" also needs the key usage with each text.
bool devicePathUsable(const KeyboardDevice& peer, const KeyboardDevice& local) {
  if (peer.Platform == "linux" && (!peer.TextKeyIdentity || peer.Profile.Layout.empty())) return false;
  if (local.Platform == "linux" && local.Profile.Layout.empty()) return false;
  return true;
}

}  // namespace

KeyboardDevice localKeyboardOf(std::string id, std::string name, std::string platform, keymap::DeviceProfile profile) {
  return KeyboardDevice{
      .KeyboardRetention = true,
      .TextKeyIdentity = true,
      .ID = std::move(id),
      .Name = std::move(name),
      .Platform = std::move(platform),
      .Profile = std::move(profile),
  };
}

KeyboardState::KeyboardState(PairLookup pairs, LocalKeyboard local) : pairs_(std::move(pairs)), local_(std::move(local)) {}

Result<void> KeyboardState::cache(std::string_view peerID, KeyboardDevice device) {
  const std::optional<store::Pair> pair = pairs_(peerID);
  if (!pair || device.ID != peerID || device.Platform != pair->Platform) {
    return Error(std::string(kErrKeyboardIdentity));
  }
  TRY(keymap::ValidateDeviceProfile(device.Profile));
  device.Name = pair->Name;

  std::lock_guard lock(mu_);
  auto cached = remote_.find(peerID);
  if (cached == remote_.end()) {
    remote_.emplace(std::string(peerID), std::move(device));
    return ok();
  }
  if (device.Profile.Revision < cached->second.Profile.Revision) return Error(std::string(kErrStaleKeyboard));
  device.KeyboardRetention = device.KeyboardRetention || cached->second.KeyboardRetention;
  device.TextKeyIdentity = device.TextKeyIdentity || cached->second.TextKeyIdentity;
  cached->second = std::move(device);
  return ok();
}

std::optional<KeyboardDevice> KeyboardState::remote(std::string_view peerID) const {
  std::lock_guard lock(mu_);
  auto it = remote_.find(peerID);
  if (it == remote_.end()) return std::nullopt;
  return it->second;
}

bool KeyboardState::fetch(const Context& ctx, std::string_view peerID, const PeerAsk& ask) {
  {
    std::lock_guard lock(mu_);
    if (auto it = remote_.find(peerID); it != remote_.end()) {
      it->second.KeyboardRetention = false;
      it->second.TextKeyIdentity = false;
    }
  }
  auto response = ask(ctx, peerID, command::Request{.Type = std::string(kKeyboardInfo)});
  if (!response || !response->Accepted) return false;
  auto device = decodeKeyboardReply(response->Data);
  if (!device) return false;
  return cache(peerID, std::move(*device)).has_value();
}

bool KeyboardState::modeAtBoundary(std::string_view peerID, const keymap::UsageSet& heldOnPeer, bool current) const {
  if (!heldOnPeer.empty()) return current;
  const std::optional<KeyboardDevice> peer = remote(peerID);
  return peer && devicePathUsable(*peer, local_());
}

command::Response KeyboardState::answerInfo(std::string_view peerID, bool sharing) {
  if (!sharing) return command::Response{.Reason = std::string(kRefuseNotSharing)};
  {
    std::lock_guard lock(mu_);
    observers_.emplace(peerID);
  }
  auto reply = keyboardInfoReply(local_());
  if (!reply) return command::Response{.Reason = reply.error().text()};
  return command::Response{.Data = std::move(*reply), .Accepted = true};
}

std::vector<std::string> KeyboardState::profileWatchers() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const auto& [id, device] : remote_) ids.push_back(id);
  for (const std::string& id : observers_) {
    if (!remote_.contains(id)) ids.push_back(id);
  }
  return ids;
}

}  // namespace vrel::engine
