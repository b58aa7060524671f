// One one-to-one source session: take the slot, dial the peer's live input channel, learn its
// screen, agree on keyboards, capture at the edge, then forward input until the session ends,
// and release what is held on both computers. It runs on the task of the intent's loop.
#include <fmt/format.h>

#include <mutex>

#include "adapter/capabilities.h"
#include "engine/engine.h"
#include "engine/source/source_session.h"
#include "identity/pinning.h"
#include "keymap/usage.h"
#include "mouseclient/connection.h"

namespace vrel::engine {

// What one attempt holds once its slot is reserved; the receive task shares the connection and
// the queues, so they live as long as the last of the two.
struct Engine::SourceLink {
  SessionReservation session;
  std::string peerID;
  std::shared_ptr<mouseclient::Connection> connection;
  std::shared_ptr<adapter::EventQueue> events;
  std::shared_ptr<Channel<mouseproto::Message>> leaves =
      std::make_shared<Channel<mouseproto::Message>>(kLeaveQueueCapacity);
  std::shared_ptr<Channel<Error>> receiveErr = std::make_shared<Channel<Error>>(1);
};

namespace {

// Who forwards captured input: the event loop, except while it waits, when the capture's own
// thread may forward a plain move itself instead of waking the loop.
struct ForwardingTurn {
  std::mutex mu;
  bool open = true;  // under mu: the attempt is still there
  // A move the capture's thread could not send ends the attempt as the loop's own would.
  std::shared_ptr<Channel<Error>> failed = std::make_shared<Channel<Error>>(1);
  // A move the capture's thread sent left bytes the socket could not take at once; the loop,
  // which may wait, sends them.
  std::shared_ptr<Channel<bool>> unsent = std::make_shared<Channel<bool>>(1);
};

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

LiveSend liveSend(const std::shared_ptr<mouseclient::Connection>& connection) {
  return [connection](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) {
    return connection->SendInput(type, fill);
  };
}

// The next tick of a ticker that drops the ticks it was too busy to take.
MonoTime nextTick(MonoTime due, Duration period, MonoTime now) {
  due += period;
  return due > now ? due : now + period;
}

// The first tick after `now` of a ticker left unwatched since `due`: it keeps its times.
MonoTime tickAfter(MonoTime due, Duration period, MonoTime now) { return due + ((now - due) / period + 1) * period; }

}  // namespace

void Engine::startSourceAttempt(uint64_t generation, std::string_view givenPeerID, std::string_view edge,
                                const ScreenLayout& layout) {
  const std::string peerID = store::lowerDeviceID(givenPeerID);
  if (!validEdge(edge)) return errorEvent(kErrScreenPosition);
  const std::optional<store::Pair> pair = store_->Pair(peerID);
  if (!pair) return errorEvent(kErrPairFirst);
  const std::optional<discovery::Peer> peer = discovery_->Peer(peerID);
  if (!peer) return log("warning", pair->Name + std::string(kLogPeerNotVisible), peerID);
  std::optional<SessionReservation> session =
      reserveSourceAttempt(generation, peerID, pair->Name, edge, layout, peer->Address);
  if (!session) return;

  SourceLink link{.session = std::move(*session), .peerID = peerID, .connection = nullptr, .events = nullptr};
  std::optional<SourceAttempt> attempt = openSourceAttempt(link, generation, *pair, peer->Address, edge, layout);
  if (!attempt) return;

  emitDragEdge(edge, layout, true);
  // However the session ends, an internal failure included, both computers are released, the
  // slot is given back and the drag edge is disabled last.
  struct Teardown {
    Engine& engine;
    SourceAttempt& attempt;
    SourceLink& link;
    ~Teardown() {
      engine.teardownSourceAttempt(attempt, link);
      engine.emitDragEdge(attempt.edge, attempt.layout, false);
    }
  } teardown{*this, *attempt, link};

  log("info",
      std::string(kLogSourceReadyPrefix) + std::string(edge) + std::string(kLogSourceReadyMiddle) + pair->Name,
      peerID);
  emitSession(kRoleSource, peerID, pair->Name, "connected_local");
  safeGo("source_receive", [connection = link.connection, leaves = link.leaves, failed = link.receiveErr,
                            ctx = link.session.context] {
    for (;;) {
      auto leave = connection->Receive();
      if (!leave) {
        (void)failed->send(ctx, leave.error());
        return;
      }
      if (!leaves->send(ctx, std::move(*leave))) return;
    }
  });
  runSourceEvents(*attempt, link);
}

std::optional<SourceAttempt> Engine::openSourceAttempt(SourceLink& link, uint64_t generation, const store::Pair& pair,
                                                       std::string_view address, std::string_view edge,
                                                       const ScreenLayout& layout) {
  const std::string& peerID = link.peerID;
  const Context& ctx = link.session.context;
  // Until the capture runs, every way out closes what was dialled and gives the slot back.
  struct CleanUp {
    Engine& engine;
    SourceLink& link;
    bool armed = true;
    void now() {
      if (!std::exchange(armed, false)) return;
      if (link.connection) (void)link.connection->Close();
      link.session.cancel();
      engine.finishSession(link.session.id, link.peerID, kRoleSource);
    }
    ~CleanUp() { now(); }
  } cleanUp{*this, link};

  const auto fingerprint = pair.FingerprintBytes();
  if (!fingerprint) return std::nullopt;
  const auto tls = identity::ClientTLSConfig(*identity_, bytesText(*fingerprint), mouseproto::Protocol);
  if (!tls) return std::nullopt;
  const auto secret = pair.SecretBytes();
  if (!secret) return std::nullopt;
  const std::string returnEdge(oppositeEdge(edge));

  auto dialed = mouseclient::Dial(ctx, {.Routed = true,
                                        .Address = std::string(address),
                                        .Secret = bytesText(*secret),
                                        .ReturnEdge = returnEdge,
                                        .DialTimeout = kSourceDialTimeout,
                                        .TLSConfig = *tls});
  if (!dialed) {
    cleanUp.now();
    log("warning", std::string(kLogDialFailed) + safeReason(dialed.error()), peerID);
    guideConnectionFailure(generation, peerID, edge, dialed.error(), layout);
    return std::nullopt;
  }
  link.connection = std::move(dialed->connection);
  if (config_.testReadyFrame) config_.testReadyFrame(dialed->ready);

  auto tracker = mouseclient::NewRemoteTracker(dialed->ready.ScreenWidth, dialed->ready.ScreenHeight, returnEdge);
  if (!tracker) {
    cleanUp.now();
    errorEvent(std::string(kErrRemoteGeometry) + safeReason(tracker.error()));
    return std::nullopt;
  }
  setSessionConnection(link.session.id, [connection = link.connection] { (void)connection->Close(); });

  const LiveSend send = liveSend(link.connection);
  auto negotiated = negotiateKeyboardWithHeartbeat(
      ctx, [&] { return send("heartbeat", {}); },
      [&](const Context& fetchCtx) { (void)fetchKeyboardContext(fetchCtx, peerID); });
  if (!negotiated) {
    cleanUp.now();
    log("warning", std::string(kLogKeyboardInterrupted) + safeReason(negotiated.error()), peerID);
    return std::nullopt;
  }

  auto events = startNativeSource(ctx, edge);
  if (!events) {
    cleanUp.now();
    errorEvent(std::string(kErrCaptureFailed) + safeReason(events.error()));
    return std::nullopt;
  }
  link.events = std::move(*events);
  cleanUp.armed = false;

  auto* retention = dynamic_cast<adapter::KeyboardPointerSource*>(mouse_.get());
  const std::optional<KeyboardDevice> peerKeyboard = remoteKeyboard(peerID);
  return SourceAttempt{
      .peerID = peerID,
      .pair = pair,
      .edge = std::string(edge),
      .returnEdge = returnEdge,
      .layout = layout,
      .send = send,
      .cancel = [cancel = link.session.cancelSource] { cancel->cancel(); },
      .remoteButtons = {},
      .remoteKeys = {},
      .typingGuard = {},
      .tracker = std::move(*tracker),
      .nativeRetention = retention,
      .retentionSupported = retention != nullptr && peerKeyboard && peerKeyboard->KeyboardRetention,
      .copyModifier = identity_->Platform == "darwin" ? keymap::LeftGUI : adapter::kLeftControlUsage,
      .keys = KeyPipeline(keyboards_, peerID, identity_->Platform, pair.Platform, &keyCapture_),
      .notice = KeyboardNotice(),
  };
}

void Engine::runSourceEvents(SourceAttempt& attempt, SourceLink& link) {
  const Context& ctx = link.session.context;
  const Clock& clock = ctx.clock();
  MonoTime heartbeatDue = clock.now() + kSourceHeartbeat;
  MonoTime retentionDue = clock.now() + kRetentionTick;
  std::optional<adapter::Event> pending;

  const auto turn = std::make_shared<ForwardingTurn>();
  auto* direct = dynamic_cast<adapter::DirectMoves*>(mouse_.get());
  // Before the attempt goes, the capture's thread is done with it and forwards no more.
  struct EndTurn {
    const std::shared_ptr<ForwardingTurn>& turn;
    adapter::DirectMoves* direct;
    ~EndTurn() {
      if (direct != nullptr) direct->SetMoveConsumer(nullptr);
      std::lock_guard lock(turn->mu);
      turn->open = false;
    }
  } endTurn{turn, direct};
  if (direct != nullptr) {
    direct->SetMoveConsumer(std::make_shared<const adapter::MoveConsumer>(
        [this, turn, &attempt, &link](const adapter::Event& move) {
          std::unique_lock lock(turn->mu, std::try_to_lock);
          // Whatever the loop has still to handle goes first, and the capture's thread never
          // waits for the peer.
          if (!lock || !turn->open || link.session.context.done() || link.events->size() != 0 ||
              link.leaves->size() != 0 || link.receiveErr->size() != 0 || turn->failed->size() != 0) {
            return false;
          }
          std::optional<mouseclient::Connection::ImmediateSender> now = link.connection->SendWithoutWaiting();
          if (!now) return false;
          const LiveSend send = [&now](std::string_view type, const std::function<void(mouseproto::Message&)>& fill) {
            return now->SendInput(type, fill);
          };
          std::optional<Result<void>> sent = forwardMoveOnPeer(attempt, move, send);
          if (!sent) return false;
          if (!*sent) {
            (void)turn->failed->trySend(sent->error());
          } else if (now->Held()) {
            (void)turn->unsent->trySend(true);
          }
          return true;
        }));
  }

  std::unique_lock forwarding(turn->mu);
  for (;;) {
    // Everything the peer reported is handled before the next captured event.
    if (ctx.done()) return;
    if (auto failed = turn->failed->tryReceive()) {
      if (!ctx.done()) log("warning", std::string(kLogEventNotSent) + safeReason(*failed), attempt.peerID);
      return;
    }
    if (turn->unsent->tryReceive()) {
      if (auto flushed = link.connection->Flush(); !flushed) {
        if (!ctx.done()) log("warning", std::string(kLogEventNotSent) + safeReason(flushed.error()), attempt.peerID);
        return;
      }
      continue;
    }
    if (auto leave = link.leaves->tryReceive()) {
      if (auto applied = applyRemoteLeave(attempt, *leave); !applied) {
        return log("warning", applied.error().text(), attempt.peerID);
      }
      continue;
    }
    if (auto failed = link.receiveErr->tryReceive()) {
      if (!ctx.done()) log("warning", std::string(kLogConnectionInterrupted) + safeReason(*failed), attempt.peerID);
      return;
    }
    if (pending) {
      adapter::Event event = std::move(*pending);
      pending.reset();
      if (!handleCapturedEvent(attempt, link, std::move(event), pending)) return;
      continue;
    }
    // Due ticks go first, so a steady stream of input never holds back the heartbeat that
    // keeps the peer's watchdog quiet.
    const MonoTime now = clock.now();
    if (now >= heartbeatDue) {
      heartbeatDue = nextTick(heartbeatDue, kSourceHeartbeat, now);
      const uint64_t cycle = attempt.activeCycle;
      if (!attempt.send("heartbeat", [cycle](mouseproto::Message& m) { m.Cycle = cycle; })) return;
      continue;
    }
    const bool retaining = retentionPending(attempt);
    if (now >= retentionDue) {
      if (!retaining) {
        retentionDue = tickAfter(retentionDue, kRetentionTick, now);
        continue;
      }
      retentionDue = nextTick(retentionDue, kRetentionTick, now);
      if (!retentionTick(attempt)) return;
      continue;
    }
    // A tick with nothing to do wakes no one; whatever gives it work is an event of this loop.
    const MonoTime wake = retaining ? std::min(heartbeatDue, retentionDue) : heartbeatDue;
    forwarding.unlock();
    const size_t ready =
        waitFirst({&ctx, link.leaves.get(), link.receiveErr.get(), turn->failed.get(), turn->unsent.get(),
                   link.events.get()},
                  Deadline::at(wake), clock);
    forwarding.lock();
    if (ready != 5) continue;  // the next pass takes the peer's report, the cancellation or the tick
    std::optional<adapter::Event> event = link.events->tryReceive();
    if (!event) return log("warning", kLogCaptureEnded, attempt.peerID);  // closed and drained
    if (!handleCapturedEvent(attempt, link, std::move(*event), pending)) return;
  }
}

bool Engine::handleCapturedEvent(SourceAttempt& attempt, SourceLink& link, adapter::Event event,
                                 std::optional<adapter::Event>& pending) {
  const auto forward = [&](const adapter::Event& e) {
    auto forwarded = forwardSourceEvent(attempt, e);
    // A stop cancels the session before it closes the connection: an event caught in between
    // fails for that reason alone, which is no cause for a warning.
    if (!forwarded && !link.session.context.done()) {
      log("warning", std::string(kLogEventNotSent) + safeReason(forwarded.error()), attempt.peerID);
    }
    return forwarded.has_value();
  };
  if (event.Type == "move") {
    CoalescedEvent merged = coalesceSourceMove(*link.events, event);
    if (!merged.Open) {
      (void)forward(merged.Event);
      log("warning", kLogCaptureEnded, attempt.peerID);
      return false;
    }
    pending = std::move(merged.Pending);
    event = std::move(merged.Event);
  }
  return forward(event);
}

bool Engine::retentionPending(const SourceAttempt& attempt) const {
  if (attempt.keyboardPending) return true;
  return attempt.retentionSupported && attempt.remoteActive &&
         (localKeyboardRetained_.load() || attempt.notice.holding());
}

bool Engine::retentionTick(SourceAttempt& attempt) {
  if (attempt.retentionSupported && attempt.remoteActive) {
    const std::string owner = localKeyboardRetained_.load() ? identity_->Name : std::string();
    if (!attempt.notice.send(attempt.send, attempt.activeCycle, owner)) return false;
  }
  if (auto finished = finishRetainedKeyboard(attempt); !finished) {
    log("warning", safeReason(finished.error()), attempt.peerID);
    return false;
  }
  if (attempt.keyboardPending && attempt.typingGuard.ShouldNotify(engineContext().clock().now())) {
    emitTypingGuard(attempt.peerID);
  }
  return true;
}

void Engine::teardownSourceAttempt(SourceAttempt& attempt, SourceLink& link) {
  localKeyboardRetained_.store(false);
  clearTypingGuard();
  attempt.keys.reset();
  // The connection may be closed already; the peer releases everything when it ends anyway.
  const uint64_t cycle = attempt.activeCycle;
  (void)attempt.send("release_all", [cycle](mouseproto::Message& m) { m.Cycle = cycle; });
  if (auto stopped = mouse_->StopSource(); !stopped) {
    log("warning", std::string(kLogCaptureStopIncomplete) + safeReason(stopped.error()), attempt.peerID);
  }
  (void)link.connection->Close();
  link.session.cancel();  // also ends the receive task
  finishSession(link.session.id, attempt.peerID, kRoleSource);
}

}  // namespace vrel::engine
