// The links of a running group to its members: each member screen has one task that dials the
// member while it is paired and on the network, keeps the link alive with heartbeats, shows
// the member the group's layout, passes on what the member sends, and dials again after a
// pause when the link ends.
#include "engine/group/group_layout.h"
#include "engine/group/group_link.h"

#include "engine/engine.h"
#include "identity/pinning.h"
#include "mouseclient/connection.h"
#include "mouseclient/receiver_error.h"
#include "mousereceiver/session.h"

namespace vrel::engine {
namespace {

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Ticks that came due while a send was slow are dropped, not sent in a burst.
MonoTime nextBeat(MonoTime due, MonoTime now) {
  due += kGroupHeartbeat;
  return due > now ? due : now + kGroupHeartbeat;
}

}  // namespace

void runGroupHeartbeat(GroupPeer& peer, const Clock& clock) {
  const Context& ctx = peer.context.context();
  MonoTime due = clock.now() + kGroupHeartbeat;
  for (;;) {
    if (waitFirst({&ctx}, Deadline::at(due), clock) == 0) return;
    due = nextBeat(due, clock.now());
    Result<void> sent = ok();
    {
      std::lock_guard lock(peer.opMu);
      const uint64_t cycle = peer.cycle.load();
      sent = peer.send("heartbeat", [cycle](mouseproto::Message& m) { m.Cycle = cycle; });
    }
    if (!sent) {
      peer.context.cancel();  // closes the connection, which ends the link's reading
      return;
    }
  }
}

const Clock& Engine::groupPauseClock() const {
  return config_.testGroupClock != nullptr ? *config_.testGroupClock : engineContext().clock();
}

void Engine::groupPeerLoop(const Context& ctx, const desktopgrid::Screen& screen, Channel<GroupUpdate>& updates,
                           const desktopgrid::Layout& layout) {
  const Clock& clock = groupPauseClock();
  std::optional<MonoTime> renewUntil;
  while (!ctx.done()) {
    const std::optional<store::Pair> pair = store_->Pair(screen.ID);
    const std::optional<discovery::Peer> peer = pair ? discovery_->Peer(pair->DeviceID) : std::nullopt;
    const GroupLinkEnd end =
        pair && peer ? runGroupLink(ctx, *pair, peer->Address, updates, layout) : GroupLinkEnd::kPause;
    if (end == GroupLinkEnd::kGiveUp) return;
    if (end == GroupLinkEnd::kRenew) {
      renewUntil = clock.now() + kGroupRenewWindow;
      continue;
    }
    const bool renewing = renewUntil && clock.now() < *renewUntil;
    if (waitFirst({&ctx}, Deadline::after(clock, renewing ? kGroupRenewPause : kGroupRedialPause), clock) == 0) {
      return;
    }
  }
}

Engine::GroupLinkEnd Engine::runGroupLink(const Context& ctx, const store::Pair& pair, std::string_view address,
                          Channel<GroupUpdate>& updates, const desktopgrid::Layout& layout) {
  const std::string& id = pair.DeviceID;
  const auto fingerprint = pair.FingerprintBytes();
  if (!fingerprint) return GroupLinkEnd::kGiveUp;
  const auto tls = identity::ClientTLSConfig(*identity_, bytesText(*fingerprint), mouseproto::Protocol);
  if (!tls) return GroupLinkEnd::kGiveUp;
  const auto secret = pair.SecretBytes();
  if (!secret) return GroupLinkEnd::kGiveUp;

  auto dialed = mouseclient::Dial(ctx, {.Routed = true,
                                        .Address = std::string(address),
                                        .Secret = bytesText(*secret),
                                        .ReturnEdge = std::string(kGroupReturnEdge),
                                        .DialTimeout = kGroupDialTimeout,
                                        .TLSConfig = *tls});
  if (!dialed) {
    // A dial cut short by the end of the group is no news about the member.
    if (!ctx.done()) {
      log("warning",
          std::string(kLogGroupPrefix) + pair.Name + std::string(kLogGroupUnavailable) + safeReason(dialed.error()),
          id);
    }
    return GroupLinkEnd::kPause;
  }
  const std::shared_ptr<mouseclient::Connection> connection = std::move(dialed->connection);
  auto link = std::make_shared<GroupPeer>(
      ctx, id, pair.Name, pair.Platform,
      [connection](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) {
        return connection->SendInput(type, fill);
      },
      std::move(dialed->ready));
  const Context& linkCtx = link->context.context();
  const CancelCallback closeAtEnd = linkCtx.onDone([connection] { (void)connection->Close(); });
  if (!updates.send(ctx, GroupUpdate{.peer = link, .ready = true, .err = std::nullopt, .message = std::nullopt})) {
    link->context.cancel();
    return GroupLinkEnd::kPause;
  }

  // The link's helpers each close their channel when they end.
  struct Signal {
    Channel<bool>& ended;
    ~Signal() { ended.close(); }
  };
  auto heartbeatEnded = std::make_shared<Channel<bool>>(1);
  safeGo("group_heartbeat", [link, heartbeatEnded, &clock = ctx.clock()] {
    Signal signal{*heartbeatEnded};
    runGroupHeartbeat(*link, clock);
  });
  // The member's keyboard and the layout go beside the reading, both under the link's context:
  // a member that falls silent meanwhile is noticed by the reading's own watchdog, a failed
  // heartbeat ends the reading, and the end of the group does not wait for a slow member.
  auto viewEnded = std::make_shared<Channel<bool>>(1);
  safeGo("group_view", [this, link, viewEnded, layout] {
    Signal signal{*viewEnded};
    const Context& linkCtx = link->context.context();
    (void)fetchKeyboardContext(linkCtx, link->id);
    if (auto view = encodeGroupLayout(layout)) {
      (void)sendRemoteSyncContext(linkCtx, link->id, command::Request{.Data = std::move(*view), .Type = "group_view"});
    }
  });

  GroupLinkEnd end = GroupLinkEnd::kPause;
  for (;;) {
    auto frame = connection->Receive();
    if (!frame) {
      // The member sized the pointer's room on it from the dial's answer alone.
      const auto refused = mouseclient::ReceiverError::from(frame.error());
      if (refused && refused->Detail.find(mousereceiver::kScreenSizeChanged) != std::string::npos) end = GroupLinkEnd::kRenew;
      (void)updates.send(ctx, GroupUpdate{.peer = link, .ready = false, .err = frame.error(), .message = std::nullopt});
      break;
    }
    if (!updates.send(ctx, GroupUpdate{.peer = link, .ready = false, .err = std::nullopt, .message = std::move(*frame)})) {
      break;
    }
  }
  link->context.cancel();
  waitFirst({viewEnded.get()});
  waitFirst({heartbeatEnded.get()});
  return end;
}

}  // namespace vrel::engine
