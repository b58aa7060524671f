// The live links of a running group: one per member screen, each kept alive by its own
// heartbeat, and the updates through which the link tasks tell the group's attempt what
// happened. The texts here are logged as they read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "engine/keyboard/keyboard_negotiation.h"
#include "mouseproto/message.h"

namespace vrel::engine {

inline constexpr Duration kGroupHeartbeat = 300ms;
inline constexpr Duration kGroupRedialPause = 2s;
// After a member's screen changed size its link is renewed at once; should the member still be
// ending the last one, it is dialled again this often until kGroupRenewWindow has passed.
inline constexpr Duration kGroupRenewPause = 100ms;
inline constexpr Duration kGroupRenewWindow = 1s;
inline constexpr Duration kGroupDialTimeout = 3s;
inline constexpr Duration kGroupRearmPause = 350ms;
// The attempt's own pace for what typing leaves to do: the kept keyboard and its notices.
inline constexpr Duration kGroupTick = 50ms;
// How long an attempt waits for the tasks of an earlier session to end.
inline constexpr Duration kGroupWorkersWait = 3s;
inline constexpr size_t kGroupUpdateCapacity = 64;
// The member's edge through which the pointer comes back, for the dial; the group decides
// every return itself.
inline constexpr std::string_view kGroupReturnEdge = "left";

inline constexpr std::string_view kErrGroupStopSharing = "Arrêtez le partage actif avant de démarrer le groupe";
inline constexpr std::string_view kErrGroupArrange = "Disposez d’abord les ordinateurs du groupe : ";
inline constexpr std::string_view kErrGroupCapture = "Capture multi-ordinateurs indisponible";
inline constexpr std::string_view kLogGroupRearm = "Capture souris arrêtée — réarmement automatique du groupe";
inline constexpr std::string_view kLogGroupPrefix = "Groupe : ";
inline constexpr std::string_view kLogGroupReady = " prêt";
inline constexpr std::string_view kLogGroupUnavailable = " indisponible — ";
inline constexpr std::string_view kLogGroupLinkLost = "Groupe : connexion perdue avec ";

// One established link to a member screen.
struct GroupPeer {
  GroupPeer(const Context& attempt, std::string id, std::string name, std::string platform, LiveSend send,
            mouseproto::Message ready)
      : context(attempt),
        id(std::move(id)),
        name(std::move(name)),
        platform(std::move(platform)),
        send(std::move(send)),
        ready(std::move(ready)) {}

  CancelSource context;  // the link's life; its end closes the connection
  // Keeps a visit's cycle and its "enter", "exit" and "heartbeat" frames in order.
  std::mutex opMu;
  const std::string id;  // the member's device id
  const std::string name;
  const std::string platform;
  const LiveSend send;  // the connection's SendInput; a recorder in tests
  const mouseproto::Message ready;  // the member's screen, as it answered the dial
  // The current visit of the pointer or the keyboard on the member; 0 when none.
  std::atomic<uint64_t> cycle{0};
  uint64_t next = 1;  // under opMu: the next cycle to hand out
};

// What a link task tells its attempt: the link is ready, it ended, or the member sent a frame.
struct GroupUpdate {
  std::shared_ptr<GroupPeer> peer;
  bool ready = false;
  std::optional<Error> err;
  std::optional<mouseproto::Message> message;
};

// Sends a "heartbeat" carrying the member's current cycle every kGroupHeartbeat of `clock`
// until the link ends. A failed send ends the link.
void runGroupHeartbeat(GroupPeer& peer, const Clock& clock);

}  // namespace vrel::engine
