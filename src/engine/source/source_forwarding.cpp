// The source session's forwarding rules: each captured event becomes live input frames for
// the peer, and this computer decides from its own model of the peer's screen when the
// pointer comes back. A visit of the pointer to the peer is a "cycle"; the keyboard may stay
// with the peer after the pointer came back while the user is still typing there.
#include "engine/source/source_forwarding.h"

#include <fmt/core.h>

#include <map>

#include "engine/engine.h"

namespace vrel::engine {
namespace {

json::Value fraction(double value) { return json::Value::number(json::formatNumber(value)); }

// What the visit held on the peer and the key translation state: both start afresh with every
// visit and after it.
void forgetVisitInput(SourceAttempt& a) {
  a.remoteButtons.clear();
  a.remoteKeys.clear();
  a.typingGuard.Reset();
  a.keys.reset();
}

void closeVisit(SourceAttempt& a) {
  a.lastClosedCycle = a.activeCycle;
  a.remoteActive = false;
  a.activeCycle = 0;
  forgetVisitInput(a);
}

std::map<uint16_t, bool> heldKeys(const keymap::UsageSet& usages) {
  std::map<uint16_t, bool> held;
  for (uint16_t usage : usages) held.emplace(usage, true);
  return held;
}

// The rules for one call, over the attempt's state and the engine's adapter.
class Forwarder {
 public:
  Forwarder(Engine& engine, adapter::Mouse& mouse, const Clock& clock, SourceAttempt& attempt)
      : engine_(engine), mouse_(mouse), clock_(clock), a_(attempt) {}

  Result<void> enter(const adapter::Event& event);
  Result<void> move(const adapter::Event& event);
  // A move that keeps the pointer on the peer outside a paused visit: one "move" frame through
  // `send` and nothing else; none, with nothing done, for any other.
  std::optional<Result<void>> moveOnPeer(const adapter::Event& event, const LiveSend& send);
  Result<void> button(const adapter::Event& event);
  Result<void> wheel(const adapter::Event& event);
  Result<void> key(const adapter::Event& event);
  Result<void> finishRetained();
  Result<void> leave(const mouseproto::Message& frame);

 private:
  Result<void> send(std::string_view type, const std::function<void(mouseproto::Message&)>& fill) {
    return a_.send(type, fill);
  }
  std::pair<int32_t, int32_t> scaled(const adapter::Event& event) const {
    return scaleMovement(event.DX, event.DY, engine_.store().MouseScale());
  }
  struct Hold {
    bool retain = false;  // typing on the peer keeps the keyboard there when the pointer leaves
    bool atEdge = false;  // the pointer may not leave through the return edge
  };
  Hold hold() const;
  Result<void> sendMove(int32_t dx, int32_t dy) { return sendMove(dx, dy, a_.send); }
  Result<void> sendMove(int32_t dx, int32_t dy, const LiveSend& send) {
    // Captured by value, small enough for the function to hold without allocating.
    return send("move", [cycle = a_.activeCycle, dx, dy](mouseproto::Message& m) {
      m.Cycle = cycle;
      m.DX = dx;
      m.DY = dy;
    });
  }
  // Movement that carried the pointer onto the peer's screen; where it takes the tracker does
  // not matter yet.
  Result<void> sendEntryMovement(const adapter::Event& event);
  Result<void> newVisit(const adapter::Event& event, double y);
  Result<void> resumeVisit(const adapter::Event& event, double y);
  Result<void> pauseVisit(double normalized);
  Result<void> returnAtOnce(double normalized);
  // The sharing hotkey ends the session; no reconnection follows.
  void stopSharing(std::string_view hotkey);
  void pointerOnPeer();
  void pointerHere();

  Engine& engine_;
  adapter::Mouse& mouse_;
  const Clock& clock_;
  SourceAttempt& a_;
};

Result<void> Forwarder::enter(const adapter::Event& event) {
  // Only the drag this session handed over may cross with the pointer.
  if (!event.DragID.empty() && !engine_.handedDrag(event.DragID, a_.peerID)) {
    return Error(std::string(kErrDragCancelledBeforeCrossing));
  }
  if (a_.remoteActive) {
    engine_.log("warning", kLogDuplicateEnter, a_.peerID);
    return ok();
  }
  const std::optional<double> mapped = a_.layout.mapSourceEdgePosition(event.Y);
  if (!mapped) {
    if (auto back = mouse_.ReturnLocal(event.Y); !back) return wrap(back.error(), kErrReturnBesideScreen);
    return ok();
  }
  if (a_.keyboardPending) return resumeVisit(event, *mapped);
  return newVisit(event, *mapped);
}

Result<void> Forwarder::resumeVisit(const adapter::Event& event, double y) {
  TRY(send("pointer_resume", [&](mouseproto::Message& m) {
    m.Cycle = a_.activeCycle;
    m.Y = y;
    m.ReturnEdge = a_.returnEdge;
  }));
  a_.keyboardPending = false;
  a_.remoteActive = true;
  a_.tracker.Enter(y);
  TRY(a_.nativeRetention->FinishKeyboardRetention());
  engine_.clearTypingGuard();
  pointerOnPeer();
  return sendEntryMovement(event);
}

Result<void> Forwarder::newVisit(const adapter::Event& event, double y) {
  const uint64_t cycle = a_.nextCycle++;
  TRY(send("enter", [&](mouseproto::Message& m) {
    m.Cycle = cycle;
    m.Y = y;
    m.DragID = event.DragID;
  }));
  a_.remoteActive = true;
  a_.activeCycle = cycle;
  forgetVisitInput(a_);
  // A drag crossing with the pointer holds the left button on the peer.
  if (!event.DragID.empty()) a_.remoteButtons.insert("left");
  a_.tracker.Enter(y);
  pointerOnPeer();
  return sendEntryMovement(event);
}

Result<void> Forwarder::sendEntryMovement(const adapter::Event& event) {
  if (event.DX == 0 && event.DY == 0) return ok();
  const auto [dx, dy] = scaled(event);
  if (dx == 0 && dy == 0) return ok();
  TRY(sendMove(dx, dy));
  (void)a_.tracker.Move(dx, dy, false);
  return ok();
}

Forwarder::Hold Forwarder::hold() const {
  // A key held on the peer, or one typed there less than 750 ms ago.
  const bool typingBlocked = a_.typingGuard.Blocked(clock_.now(), !a_.remoteKeys.empty());
  const bool retain = typingBlocked && a_.retentionSupported && a_.nativeRetention != nullptr;
  // Without the retained keyboard, typing holds the pointer at the edge like a held button.
  return Hold{.retain = retain, .atEdge = !a_.remoteButtons.empty() || (typingBlocked && !retain)};
}

Result<void> Forwarder::move(const adapter::Event& event) {
  if (!a_.remoteActive) return ok();
  const auto [dx, dy] = scaled(event);
  if (dx == 0 && dy == 0) return ok();
  const Hold h = hold();
  const mouseclient::TrackerMove moved = a_.tracker.Move(dx, dy, h.atEdge);
  if (!moved.Leave) return sendMove(dx, dy);
  if (h.retain) return pauseVisit(moved.Normalized);
  return returnAtOnce(moved.Normalized);
}

std::optional<Result<void>> Forwarder::moveOnPeer(const adapter::Event& event, const LiveSend& send) {
  if (!a_.remoteActive || a_.keyboardPending) return std::nullopt;
  const auto [dx, dy] = scaled(event);
  if (dx == 0 && dy == 0) return ok();
  mouseclient::RemoteTracker after = a_.tracker;
  if (after.Move(dx, dy, hold().atEdge).Leave) return std::nullopt;
  a_.tracker = std::move(after);
  return sendMove(dx, dy, send);
}

Result<void> Forwarder::pauseVisit(double normalized) {
  TRY(send("pointer_pause", [&](mouseproto::Message& m) { m.Cycle = a_.activeCycle; }));
  a_.keyboardPending = true;
  a_.remoteActive = false;
  a_.tracker.Deactivate();
  TRY(a_.nativeRetention->ReturnPointerLocal(a_.edge, a_.layout.mapTargetEdgePosition(normalized), true));
  engine_.emitTypingGuard(a_.peerID);
  pointerHere();
  return ok();
}

Result<void> Forwarder::returnAtOnce(double normalized) {
  closeVisit(a_);
  const uint64_t closed = a_.lastClosedCycle;
  if (auto back = mouse_.ReturnLocal(a_.layout.mapTargetEdgePosition(normalized)); !back) {
    return wrap(back.error(), kErrImmediateReturn);
  }
  pointerHere();
  // The pointer is already here when the peer learns of it.
  if (auto told = send("exit", [&](mouseproto::Message& m) {
        m.Cycle = closed;
        m.Y = normalized;
      });
      !told) {
    return wrap(told.error(), kErrNotifyReturn);
  }
  return ok();
}

Result<void> Forwarder::button(const adapter::Event& event) {
  if (!a_.remoteActive) return ok();
  TRY(send("button", [&](mouseproto::Message& m) {
    m.Cycle = a_.activeCycle;
    m.Button = event.Button;
    m.Down = event.Down;
  }));
  if (event.Down) {
    a_.remoteButtons.insert(event.Button);
  } else {
    a_.remoteButtons.erase(event.Button);
  }
  return ok();
}

Result<void> Forwarder::wheel(const adapter::Event& event) {
  if (!a_.remoteActive) return ok();
  // The peer applies its own scroll scale.
  return send("wheel", [&](mouseproto::Message& m) {
    m.Cycle = a_.activeCycle;
    m.Vertical = event.Vertical;
    m.Horizontal = event.Horizontal;
  });
}

Result<void> Forwarder::key(const adapter::Event& event) {
  if (!a_.remoteActive && !a_.keyboardPending) return ok();
  const MonoTime now = clock_.now();
  if (a_.keyboardPending && a_.typingGuard.ShouldNotify(now)) engine_.emitTypingGuard(a_.peerID);
  if (!a_.keys.pass(event)) return ok();
  // The path can change only while no key is held on the peer.
  a_.keys.atBoundary(a_.remoteKeys);
  a_.typingGuard.RecordKey(now, event.KeyUsage, event.Down, a_.copyModifier);
  if (event.Down) {
    a_.remoteKeys.insert(event.KeyUsage);
  } else {
    a_.remoteKeys.erase(event.KeyUsage);
  }
  // A finished copy must not hold the pointer at the edge.
  if (!event.Down && event.CopyComplete && a_.remoteKeys.empty()) a_.typingGuard.Reset();

  const store::Configuration settings = engine_.store().Configuration();
  if (settings.SharingHotkeyEnabled && event.Down && !event.Repeat &&
      plainSharingHotkey(event.KeyUsage, settings.SharingHotkey, heldKeys(a_.remoteKeys))) {
    stopSharing(settings.SharingHotkey);
    return ok();
  }
  return sendKeyOutputs(a_.send, a_.activeCycle, a_.keys.translate(event, settings));
}

void Forwarder::stopSharing(std::string_view hotkey) {
  engine_.clearSourceIntent();
  engine_.emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(false)}, {"peer_id", ev::text(a_.peerID)}});
  engine_.log("info", std::string(kLogSharingHotkey) + std::string(hotkey), a_.peerID);
  if (a_.cancel) a_.cancel();
}

Result<void> Forwarder::finishRetained() {
  if (!a_.keyboardPending || a_.typingGuard.Blocked(clock_.now(), !a_.remoteKeys.empty())) return ok();
  // The adapter may still see typing that went to the peer.
  if (!TRY(a_.nativeRetention->TryFinishKeyboardRetention())) return ok();
  TRY(send("exit", [&](mouseproto::Message& m) {
    m.Cycle = a_.activeCycle;
    m.Y = 0.5;
  }));
  a_.lastClosedCycle = a_.activeCycle;
  a_.activeCycle = 0;
  a_.keyboardPending = false;
  forgetVisitInput(a_);
  engine_.clearTypingGuard();
  return ok();
}

Result<void> Forwarder::leave(const mouseproto::Message& frame) {
  if (a_.remoteActive) {
    if (frame.Cycle != a_.activeCycle) {
      return Error(fmt::format("cycle de retour invalide : actif {}, reçu {}", a_.activeCycle, frame.Cycle));
    }
    closeVisit(a_);
    a_.tracker.Deactivate();
    if (auto back = mouse_.ReturnLocal(a_.layout.mapTargetEdgePosition(frame.Y)); !back) {
      return wrap(back.error(), kErrLeaveReturn);
    }
    // The peer closed the visit itself, so no "exit" goes back.
    pointerHere();
    return ok();
  }
  // The peer's report crossed this computer's own immediate return of that visit.
  if (frame.Cycle != 0 && frame.Cycle == a_.lastClosedCycle) {
    engine_.log("debug", kLogLateLeave, a_.peerID);
    return ok();
  }
  return Error(std::string(kErrLeaveWhileLocal));
}

void Forwarder::pointerOnPeer() {
  if (auto* destination = dynamic_cast<adapter::PointerDestination*>(&mouse_)) {
    destination->ConfirmPointerDestination(a_.pair.Platform);
  }
  engine_.emitSession("source", a_.peerID, a_.pair.Name, "remote_active");
  engine_.emitDragEdge(a_.edge, a_.layout, false);
}

void Forwarder::pointerHere() {
  engine_.emitSession("source", a_.peerID, a_.pair.Name, "connected_local");
  engine_.emitDragEdge(a_.edge, a_.layout, true);
}

}  // namespace

Result<void> Engine::forwardSourceEvent(SourceAttempt& attempt, const adapter::Event& event) {
  if (event.Type == "keyboard_retention") {
    localKeyboardRetained_.store(event.Down);
    if (event.Down) {
      emitTypingGuard("");
    } else {
      clearTypingGuard();
    }
    return ok();
  }
  if (event.Type != "key") TRY(finishRetainedKeyboard(attempt));
  if (event.Type == "move" || event.Type == "key" || event.Type == "button" || event.Type == "wheel") {
    noteInteractiveInput();
  }
  Forwarder forward(*this, *mouse_, engineContext().clock(), attempt);
  if (event.Type == "enter") return forward.enter(event);
  if (event.Type == "move") return forward.move(event);
  if (event.Type == "button") return forward.button(event);
  if (event.Type == "wheel") return forward.wheel(event);
  if (event.Type == "key") return forward.key(event);
  return ok();
}

std::optional<Result<void>> Engine::forwardMoveOnPeer(SourceAttempt& attempt, const adapter::Event& event,
                                                      const LiveSend& send) {
  auto sent = Forwarder(*this, *mouse_, engineContext().clock(), attempt).moveOnPeer(event, send);
  if (sent) noteInteractiveInput();
  return sent;
}

Result<void> Engine::finishRetainedKeyboard(SourceAttempt& attempt) {
  return Forwarder(*this, *mouse_, engineContext().clock(), attempt).finishRetained();
}

Result<void> Engine::applyRemoteLeave(SourceAttempt& attempt, const mouseproto::Message& leave) {
  return Forwarder(*this, *mouse_, engineContext().clock(), attempt).leave(leave);
}

void Engine::emitDragEdge(std::string_view edge, const ScreenLayout& layout, bool enabled) {
  // The span of the peer's screen along this edge, in fractions of this edge.
  const double start = layout.remoteStart();
  emit(Event{{"event", ev::text("drag_edge")},
             {"enabled", ev::flag(enabled)},
             {"edge", ev::text(edge)},
             {"minimum", fraction(clamp01(start / layout.localScale))},
             {"maximum", fraction(clamp01((start + layout.remoteScale) / layout.localScale))}});
}

}  // namespace vrel::engine
