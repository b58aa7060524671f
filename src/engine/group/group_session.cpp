// The group this computer drives: "group_start" arms it, and each arming runs attempts. An
// attempt takes the session slot as the group, captures this computer's input at every edge,
// keeps a link to every member screen, and routes what it captures; when its capture ends by
// itself, the group is armed again after a short pause.
#include "adapter/edges.h"
#include "engine/group/group_attempt.h"
#include "engine/group/group_layout.h"
#include "engine/source/source_intent.h"

namespace vrel::engine {

uint64_t Engine::armGroup() {
  std::lock_guard lock(group_.mu);
  group_.wanted = true;
  return ++group_.generation;
}

Result<void> Engine::groupStartCommand(const Command&) {
  TRY(desktopgrid::Validate(groupLayout(), identity_->ID));
  cancelStartupSharing();
  TRY(rememberSharing("group", "", ""));
  const uint64_t generation = armGroup();
  safeGo("group_source", [this, generation] { startGroupGeneration(generation); });
  return ok();
}

void Engine::startGroupGeneration(uint64_t generation) {
  const Context engine = engineContext();
  const Clock& clock = groupPauseClock();
  for (;;) {
    {
      std::lock_guard lock(group_.mu);
      if (!group_.wanted || group_.generation != generation) return;
    }
    if (engine.done() || !runGroupAttempt(generation)) return;
    log("warning", kLogGroupRearm);
    if (waitFirst({&engine}, Deadline::after(clock, kGroupRearmPause), clock) == 0) return;
  }
}

bool Engine::runGroupAttempt(uint64_t generation) {
  struct SnapshotLast {
    Engine& engine;
    ~SnapshotLast() { engine.emitSnapshot(); }
  } snapshotLast{*this};

  if (!waitInputWorkers(kGroupWorkersWait)) {
    errorEvent(kErrGroupStopSharing);
    return false;
  }
  const desktopgrid::Layout layout = groupLayout();
  if (auto valid = desktopgrid::Validate(layout, identity_->ID); !valid) {
    errorEvent(std::string(kErrGroupArrange) + valid.error().text());
    return false;
  }
  auto* source = dynamic_cast<adapter::GroupSource*>(mouse_.get());
  if (source == nullptr) {
    errorEvent(kErrGroupCapture);
    return false;
  }
  {
    std::lock_guard lock(sessionMu_);
    layoutRestartRequired_ = false;
  }
  std::optional<SessionReservation> session;
  {
    // Reserved under the group lock: a session stop changes the generation under it first, so
    // a stopped arming never takes the slot afterwards.
    std::lock_guard lock(group_.mu);
    if (!group_.wanted || group_.generation != generation) return false;
    auto reserved = reserveSessionWithReason(kRoleSource, kGroupPeerID, kGroupName);
    if (!reserved) return false;  // the refusal is logged already
    session = std::move(*reserved);
  }
  const Context& ctx = session->context;
  auto events = startNativeSource(ctx, adapter::kAllEdges);
  if (!events) {
    session->cancel();
    finishSession(session->id, kGroupPeerID, kRoleSource);
    errorEvent(events.error().text());
    return false;
  }
  {
    std::unique_lock lock(group_.mu);
    if (ctx.done() || group_.generation != generation) {
      lock.unlock();
      (void)mouse_->StopSource();
      finishSession(session->id, kGroupPeerID, kRoleSource);
      return false;
    }
    group_.running = true;
    group_.focus.clear();
    group_.clipboardDelivered.clear();
  }
  emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(true)}, {"peer_id", ev::text(kGroupPeerID)}});
  emitSnapshot();

  // However the attempt ends, an internal failure included, nothing of it outlives it: the
  // capture stops, every link task has ended, and the slot is given back.
  auto updates = std::make_shared<Channel<GroupUpdate>>(kGroupUpdateCapacity);
  auto linksEnded = std::make_shared<Channel<bool>>(layout.size());
  struct Teardown {
    Engine& engine;
    const SessionReservation& session;
    Channel<bool>& linksEnded;
    size_t links = 0;
    ~Teardown() {
      engine.localKeyboardRetained_.store(false);
      session.cancel();
      (void)engine.mouse_->StopSource();
      for (size_t i = 0; i < links; ++i) (void)linksEnded.receive(Context::background());
      {
        std::lock_guard lock(engine.group_.mu);
        engine.group_.running = false;
        engine.group_.focus.clear();
      }
      engine.finishSession(session.id, kGroupPeerID, kRoleSource);
      engine.emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(false)}});
    }
  } teardown{*this, *session, *linksEnded};

  for (const desktopgrid::Screen& screen : layout) {
    if (screen.ID == identity_->ID) continue;
    safeGo("group_link", [this, ctx, screen, updates, layout, linksEnded] {
      struct Ended {
        Channel<bool>& ended;
        ~Ended() { (void)ended.trySend(true); }
      } ended{*linksEnded};
      groupPeerLoop(ctx, screen, *updates, layout);
    });
    ++teardown.links;
  }

  GroupAttempt attempt{.context = ctx, .source = *source, .layout = layout, .peers = {}, .pending = std::nullopt};
  return runGroupEvents(attempt, **events, *updates);
}

bool Engine::runGroupEvents(GroupAttempt& attempt, adapter::EventQueue& events, Channel<GroupUpdate>& updates) {
  const Context& ctx = attempt.context;
  const auto route = [&](const adapter::Event& event, std::string_view prefix) {
    if (auto routed = routeGroupEvent(attempt, event); !routed) {
      returnGroupPointer(attempt, attempt.localEdge, 0.5);
      log("warning", std::string(prefix) + safeReason(routed.error()));
    }
  };
  for (;;) {
    if (ctx.done()) return false;
    if (attempt.pending) {
      const adapter::Event event = std::move(*attempt.pending);
      attempt.pending.reset();
      route(event, "");
      continue;
    }
    const size_t ready = waitFirst({&ctx, &updates, &events});
    if (ready == 0) return false;
    if (ready == 1) {
      if (std::optional<GroupUpdate> update = updates.tryReceive()) handleGroupUpdate(attempt, *update);
      continue;
    }
    std::optional<adapter::Event> event = events.tryReceive();
    // A stop closes the capture too, but it ends the session first: that is no reason to re-arm.
    if (!event) return events.closed() && !ctx.done();
    if (event->Type == "move") {
      CoalescedEvent merged = coalesceSourceMove(events, *event);
      if (!merged.Open) return !ctx.done();
      attempt.pending = std::move(merged.Pending);
      event = std::move(merged.Event);
    }
    route(*event, kLogGroupPrefix);
  }
}

Result<void> Engine::routeGroupEvent(GroupAttempt& attempt, const adapter::Event& event) {
  // The pointer is on this screen: only its crossing of an edge has anything to route, and it
  // comes back where it left.
  if (event.Type != "enter") return ok();
  attempt.localEdge = validEdge(event.Edge) ? event.Edge : std::string(desktopgrid::kRight);
  return attempt.source.ReturnLocalAt(attempt.localEdge, event.Y);
}

void Engine::returnGroupPointer(GroupAttempt& attempt, std::string_view edge, double y) {
  if (auto returned = attempt.source.ReturnLocalAt(edge, y); !returned) {
    log("warning", std::string(kLogGroupPrefix) + safeReason(returned.error()));
  }
  focusGroup("");
  emitSession(kRoleSource, kGroupPeerID, kGroupName, "connected_local");
}

void Engine::handleGroupUpdate(GroupAttempt& attempt, const GroupUpdate& update) {
  const GroupPeer& peer = *update.peer;
  if (update.ready) {
    attempt.peers[peer.id] = update.peer;
    {
      // Content is offered again over the new link.
      std::lock_guard lock(group_.mu);
      group_.clipboardDelivered.erase(peer.id);
    }
    log("info", std::string(kLogGroupPrefix) + peer.name + std::string(kLogGroupReady), peer.id);
    return;
  }
  const auto found = attempt.peers.find(peer.id);
  if (found == attempt.peers.end() || found->second != update.peer) return;  // an older link of the member
  if (update.err) {
    attempt.peers.erase(found);
    log("warning", std::string(kLogGroupLinkLost) + peer.name, peer.id);
  }
  // The member's frames speak of the pointer's visits; none is under way while it stays here.
}

}  // namespace vrel::engine
