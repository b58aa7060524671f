// The group this computer drives: "group_start" arms it, and each arming runs attempts. An
// attempt takes the session slot as the group, captures this computer's input at every edge,
// keeps a link to every member screen, and routes what it captures; when its capture ends by
// itself, the group is armed again after a short pause.
#include "adapter/edges.h"
#include "engine/engine.h"
#include "engine/group/group_attempt.h"
#include "engine/group/group_layout.h"
#include "engine/source/source_intent.h"
#include "keymap/usage.h"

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
    group_.clipboardDeliveries.clear();
    group_.dragPeers.emplace();
  }
  emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(true)}, {"peer_id", ev::text(kGroupPeerID)}});
  emitSnapshot();

  GroupAttempt attempt(
      ctx, [cancel = session->cancelSource] { cancel->cancel(); }, *source,
      dynamic_cast<adapter::KeyboardPointerSource*>(mouse_.get()), layout,
      identity_->Platform == "darwin" ? keymap::LeftGUI : adapter::kLeftControlUsage);
  // However the attempt ends, an internal failure included, nothing of it outlives it: every
  // member is let go, the capture stops, every link task has ended, and the slot is given back.
  auto updates = std::make_shared<Channel<GroupUpdate>>(kGroupUpdateCapacity);
  auto linksEnded = std::make_shared<Channel<bool>>(layout.size());
  struct Teardown {
    Engine& engine;
    GroupAttempt& attempt;
    const SessionReservation& session;
    Channel<bool>& linksEnded;
    size_t links = 0;
    ~Teardown() {
      engine.localKeyboardRetained_.store(false);
      engine.releaseGroupInput(attempt);
      session.cancel();
      (void)engine.mouse_->StopSource();
      for (size_t i = 0; i < links; ++i) (void)linksEnded.receive(Context::background());
      {
        std::lock_guard lock(engine.group_.mu);
        engine.group_.running = false;
        engine.group_.dragPeers.reset();
        engine.group_.focus.clear();
      }
      engine.emitGroupDragEdges();
      engine.finishSession(session.id, kGroupPeerID, kRoleSource);
      engine.emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(false)}});
    }
  } teardown{*this, attempt, *session, *linksEnded};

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
  return runGroupEvents(attempt, **events, *updates);
}

bool Engine::runGroupEvents(GroupAttempt& attempt, adapter::EventQueue& events, Channel<GroupUpdate>& updates) {
  const Context& ctx = attempt.context;
  const Clock& clock = ctx.clock();
  const auto route = [&](const adapter::Event& event, std::string_view prefix) {
    if (auto routed = routeGroupEvent(attempt, event); !routed) {
      returnGroupPointer(attempt, attempt.localEdge, 0.5);
      log("warning", std::string(prefix) + safeReason(routed.error()));
    }
  };
  MonoTime tickDue = clock.now() + kGroupTick;
  for (;;) {
    if (ctx.done()) return false;
    if (attempt.pending) {
      const adapter::Event event = std::move(*attempt.pending);
      attempt.pending.reset();
      route(event, "");
      continue;
    }
    // A tick with nothing to do wakes no one: what gives it work comes through this loop.
    const bool ticking = groupTickPending(attempt);
    const MonoTime now = clock.now();
    if (now >= tickDue) {
      tickDue = now + kGroupTick;
      if (ticking) groupTick(attempt);
      continue;
    }
    const size_t ready =
        waitFirst({&ctx, &updates, &events}, ticking ? Deadline::at(tickDue) : Deadline::never(), clock);
    if (ready == 0) return false;
    if (ready == 1) {
      if (std::optional<GroupUpdate> update = updates.tryReceive()) handleGroupUpdate(attempt, *update);
      continue;
    }
    if (ready != 2) continue;  // the tick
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

void Engine::handleGroupUpdate(GroupAttempt& attempt, const GroupUpdate& update) {
  const std::shared_ptr<GroupPeer>& peer = update.peer;
  if (update.ready) {
    attempt.peers[peer->id] = peer;
    {
      // Content is offered again over the new link.
      std::lock_guard lock(group_.mu);
      if (group_.dragPeers) group_.dragPeers->insert_or_assign(peer->id, peer->context.context());
      group_.clipboardDeliveries.erase(peer->id);
    }
    emitGroupDragEdges();
    log("info", std::string(kLogGroupPrefix) + peer->name + std::string(kLogGroupReady), peer->id);
    return;
  }
  const auto found = attempt.peers.find(peer->id);
  if (found == attempt.peers.end() || found->second != peer) return;  // an older link of the member
  if (update.err) {
    attempt.peers.erase(found);
    {
      std::lock_guard lock(group_.mu);
      if (group_.dragPeers) group_.dragPeers->erase(peer->id);
    }
    emitGroupDragEdges();
    // The pointer, or the keyboard the member kept, comes home.
    if (attempt.keyboardPeer == peer || attempt.active == peer) {
      releaseGroupInput(attempt);
      returnGroupPointer(attempt, attempt.localEdge, 0.5);
    }
    log("warning", std::string(kLogGroupLinkLost) + peer->name, peer->id);
    return;
  }
  if (update.message && update.message->Type == "leave" && attempt.active == peer) {
    returnGroupPointer(attempt, attempt.localEdge, update.message->Y);
  }
}

}  // namespace vrel::engine
