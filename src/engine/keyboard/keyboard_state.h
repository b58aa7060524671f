// The engine's keyboard state: the cache of the peers' keyboards with its rules (identity
// check, stale revisions, capabilities that only turn on), the "keyboard_info" exchange that
// fills it, the peers that asked for this node's keyboard, and the choice of the key path.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "command/request.h"
#include "engine/core/lock_order.h"
#include "engine/keyboard/keyboard_device.h"
#include "keymap/output.h"
#include "store/pair.h"

namespace vrel::engine {

inline constexpr std::string_view kErrKeyboardIdentity = "identité du clavier différente de l’appareil appairé";
inline constexpr std::string_view kErrStaleKeyboard = "profil clavier reçu obsolète";
inline constexpr std::string_view kRefuseNotSharing =
    "démarrez le partage avec cet appareil avant la configuration distante";

// The pair record of a device id, if it is paired.
using PairLookup = std::function<std::optional<store::Pair>(std::string_view deviceID)>;
// This node's keyboard, rebuilt from the current settings at every call.
using LocalKeyboard = std::function<KeyboardDevice()>;
// Asks a paired peer one request over the command channel, bound to the context.
using PeerAsk =
    std::function<Result<command::Response>(const Context& ctx, std::string_view peerID, const command::Request&)>;

class KeyboardState {
 public:
  // Neither lookup is called under the state's lock.
  KeyboardState(PairLookup pairs, LocalKeyboard local);
  KeyboardState(const KeyboardState&) = delete;
  KeyboardState& operator=(const KeyboardState&) = delete;

  // Checks a peer's keyboard against its pair record and keeps it, under the stored name. A
  // lower revision than the cached one is refused; a capability once set stays set.
  Result<void> cache(std::string_view peerID, KeyboardDevice device);
  // A copy of the peer's cached keyboard.
  std::optional<KeyboardDevice> remote(std::string_view peerID) const;

  // Forgets the peer's capabilities, asks it for "keyboard_info" and caches the answer; false
  // when the request fails, is refused, does not decode or is not cached.
  bool fetch(const Context& ctx, std::string_view peerID, const PeerAsk& ask);

  // Whether the next key to the peer takes the device path. While any key is held on the peer
  // the current path stays, so a key stroke never changes path halfway.
  bool modeAtBoundary(std::string_view peerID, const keymap::UsageSet& heldOnPeer, bool current) const;

  // The answer to a peer's "keyboard_info": refused unless it shares this node's session or
  // group; otherwise the peer is told of later profile changes.
  command::Response answerInfo(std::string_view peerID, bool sharing);

  // The peers to tell when this node's profile changes: those with a cached keyboard and
  // those that asked for this node's.
  std::vector<std::string> profileWatchers() const;

  KeyboardDevice local() const { return local_(); }

 private:
  const PairLookup pairs_;
  const LocalKeyboard local_;

  mutable RankedMutex mu_{LockRank::kKeyboardState};
  std::map<std::string, KeyboardDevice, std::less<>> remote_;  // by peer device id
  std::set<std::string, std::less<>> observers_;               // only ever added to
};

// The local keyboard: both capabilities, this node's identity and its device keyboard.
KeyboardDevice localKeyboardOf(std::string id, std::string name, std::string platform, keymap::DeviceProfile profile);

}  // namespace vrel::engine
