// The routing of a running group's captured input. The pointer moves over a model of the
// screen of the member that has it and, at an edge, passes to the neighbouring screen of the
// layout, another member or this computer; keys go to the member that has the keyboard, and a
// member the user is still typing on keeps the keyboard while the pointer moves on. Each visit
// of the pointer, or of the kept keyboard, to a member is one "cycle" of that member's link.
#include "adapter/edges.h"
#include "engine/engine.h"
#include "engine/settings/screen_layout.h"

namespace vrel::engine {
namespace {

std::map<uint16_t, bool> heldKeys(const keymap::UsageSet& usages) {
  std::map<uint16_t, bool> held;
  for (uint16_t usage : usages) held.emplace(usage, true);
  return held;
}

// The member can keep the keyboard when the pointer moves on.
bool canRetain(const Engine& engine, const GroupAttempt& a, const GroupPeer* member) {
  if (member == nullptr || a.retention == nullptr) return false;
  const std::optional<KeyboardDevice> keyboard = engine.remoteKeyboard(member->id);
  return keyboard && keyboard->KeyboardRetention;
}

}  // namespace

// The rules over one attempt, for one call from its task.
class Engine::GroupRouter {
 public:
  GroupRouter(Engine& engine, GroupAttempt& attempt)
      : engine_(engine), a_(attempt), now_(engine.engineContext().clock().now()) {}

  Result<void> route(const adapter::Event& event);
  void returnLocal(std::string_view edge, double y);
  void release();
  void tick();

 private:
  using Peer = std::shared_ptr<GroupPeer>;

  Result<void> localEnter(const adapter::Event& event);
  Result<void> key(const Peer& target, uint64_t cycle, const adapter::Event& event);
  Result<void> move(const Peer& target, uint64_t cycle, const adapter::Event& event);
  Result<void> enter(const Peer& member, std::string_view edge, std::string_view dragID, double y);
  Result<void> detachPointer();
  void closePeer(const Peer& member);
  bool canRetain(const Peer& member) const { return vrel::engine::canRetain(engine_, a_, member.get()); }
  void resetKeyboard(const Peer& member);
  Result<void> finishRetainedKeyboard();
  // The layout's screen beside `edge` of screen `from`: a ready member, this computer (a
  // null member), or nothing.
  struct Neighbour {
    Peer member;
    double y = 0;
  };
  std::optional<Neighbour> neighbour(std::string_view from, std::string_view edge, double y) const;
  bool typing() const { return a_.guard.Blocked(now_, !a_.keys.empty()); }
  void placeCursor(const GroupPeer& member, std::string_view edge, double y);

  Engine& engine_;
  GroupAttempt& a_;
  const MonoTime now_;
};

Result<void> Engine::GroupRouter::route(const adapter::Event& event) {
  if (event.Type == "keyboard_retention") {
    engine_.localKeyboardRetained_.store(event.Down);
    if (event.Down) {
      engine_.emitTypingGuard("");
    } else {
      engine_.clearTypingGuard();
    }
    return ok();
  }
  if (event.Type != "key") TRY(finishRetainedKeyboard());
  if (event.Type == "enter") return localEnter(event);

  const Peer target = event.Type == "key" && a_.keyboardPeer ? a_.keyboardPeer : a_.active;
  if (!target) return ok();
  const uint64_t cycle = target->cycle.load();
  engine_.noteInteractiveInput();
  if (event.Type == "key") return key(target, cycle, event);
  if (event.Type == "move") return move(target, cycle, event);
  if (event.Type == "wheel") {
    // The member applies its own scroll scale.
    return target->send("wheel", [&](mouseproto::Message& m) {
      m.Cycle = cycle;
      m.Vertical = event.Vertical;
      m.Horizontal = event.Horizontal;
    });
  }
  if (event.Type == "button") {
    if (event.Down) {
      a_.buttons.insert(event.Button);
    } else {
      a_.buttons.erase(event.Button);
    }
    return target->send("button", [&](mouseproto::Message& m) {
      m.Cycle = cycle;
      m.Button = event.Button;
      m.Down = event.Down;
    });
  }
  return ok();
}

Result<void> Engine::GroupRouter::localEnter(const adapter::Event& event) {
  if (a_.active) return ok();
  a_.localEdge = adapter::ValidEdge(event.Edge) ? event.Edge : std::string(desktopgrid::kRight);
  const std::optional<Neighbour> next = neighbour(engine_.identity_->ID, a_.localEdge, event.Y);
  // A file dragged along crosses only to the member it was handed over to, at that edge.
  if (next && next->member &&
      (event.DragID.empty() || engine_.handedDrag(event.DragID, next->member->id, a_.localEdge))) {
    TRY(enter(next->member, adapter::OppositeEdge(a_.localEdge), event.DragID, next->y));
    if (auto* destination = dynamic_cast<adapter::PointerDestination*>(&a_.source)) {
      destination->ConfirmPointerDestination(next->member->platform);
    }
    return ok();
  }
  if (!event.DragID.empty()) engine_.cancelNativeDrag(event.DragID, true);
  return a_.source.ReturnLocalAt(a_.localEdge, event.Y);
}

std::optional<Engine::GroupRouter::Neighbour> Engine::GroupRouter::neighbour(std::string_view from,
                                                                             std::string_view edge, double y) const {
  const std::optional<desktopgrid::RouteEntry> entry = desktopgrid::Route(a_.layout, from, edge, y);
  if (!entry) return std::nullopt;
  if (entry->screen.ID == engine_.identity_->ID) return Neighbour{.member = nullptr, .y = entry->fraction};
  const auto ready = a_.peers.find(entry->screen.ID);
  if (ready == a_.peers.end()) return std::nullopt;
  return Neighbour{.member = ready->second, .y = entry->fraction};
}

Result<void> Engine::GroupRouter::key(const Peer& target, uint64_t cycle, const adapter::Event& event) {
  if (a_.keyboardPeer && a_.guard.ShouldNotify(now_)) engine_.emitTypingGuard(a_.keyboardPeer->id);
  if (!a_.keyPath || a_.keyPath->peerID() != target->id) resetKeyboard(target);
  KeyPipeline& path = *a_.keyPath;
  if (!path.pass(event)) return ok();
  // The path can change only while no key is held on the member.
  path.atBoundary(a_.keys);
  a_.guard.RecordKey(now_, event.KeyUsage, event.Down, a_.copyModifier);
  if (event.Down) {
    a_.keys.insert(event.KeyUsage);
  } else {
    a_.keys.erase(event.KeyUsage);
  }
  // A finished copy must not hold the pointer at the edge.
  if (event.CopyComplete && !event.Down && a_.keys.empty()) a_.guard.Reset();

  const store::Configuration settings = engine_.store_->Configuration();
  if (settings.SharingHotkeyEnabled && event.Down && !event.Repeat &&
      plainSharingHotkey(event.KeyUsage, settings.SharingHotkey, heldKeys(a_.keys))) {
    // The attempt ends and its clean-up lets go of every member; the group stays armed.
    if (a_.cancel) a_.cancel();
    return ok();
  }
  return sendKeyOutputs(target->send, cycle, path.translate(event, settings));
}

Result<void> Engine::GroupRouter::move(const Peer& target, uint64_t cycle, const adapter::Event& event) {
  const auto [dx, dy] = scaleMovement(event.DX, event.DY, engine_.store_->MouseScale());
  // Typing on a member that cannot keep the keyboard holds the pointer there like a button.
  const bool blocked = !a_.buttons.empty() || (!a_.keyboardPeer && !canRetain(target) && typing());
  const desktopgrid::Leave left = a_.cursor.Move(dx, dy, blocked);
  if (!left.edge.empty()) {
    const std::string_view entry = adapter::OppositeEdge(left.edge);
    if (const std::optional<Neighbour> next = neighbour(target->id, left.edge, left.fraction)) {
      if (!next->member) {
        returnLocal(entry, next->y);
        return ok();
      }
      return enter(next->member, entry, "", next->y);
    }
  }
  // The channel carries no empty move; a small one can scale down to nothing.
  if (dx == 0 && dy == 0) return ok();
  return target->send("move", [&](mouseproto::Message& m) {
    m.Cycle = cycle;
    m.DX = dx;
    m.DY = dy;
  });
}

void Engine::GroupRouter::placeCursor(const GroupPeer& member, std::string_view edge, double y) {
  a_.cursor = desktopgrid::Cursor{.X = 0, .Y = 0, .Width = member.ready.ScreenWidth, .Height = member.ready.ScreenHeight};
  a_.cursor.Enter(edge, y);
}

Result<void> Engine::GroupRouter::enter(const Peer& member, std::string_view edge, std::string_view dragID,
                                        double y) {
  TRY(detachPointer());
  if (member == a_.keyboardPeer) {
    // Back on the member that kept the keyboard: the same visit goes on.
    TRY(member->send("pointer_resume", [&](mouseproto::Message& m) {
      m.Cycle = member->cycle.load();
      m.Y = y;
      m.ReturnEdge = std::string(edge);
    }));
    a_.active = member;
    a_.keyboardPeer = nullptr;
    placeCursor(*member, edge, y);
    if (a_.retention != nullptr) TRY(a_.retention->FinishKeyboardRetention());
    engine_.clearTypingGuard();
  } else {
    {
      std::lock_guard lock(member->opMu);
      const uint64_t cycle = member->next++;
      auto sent = member->send("enter", [&](mouseproto::Message& m) {
        m.Cycle = cycle;
        m.Y = y;
        m.ReturnEdge = std::string(edge);
        m.DragID = std::string(dragID);
      });
      if (!sent) {
        member->cycle.store(0);
        return sent;
      }
      member->cycle.store(cycle);
    }
    a_.active = member;
    // A drag crossing with the pointer holds the left button on the member.
    if (!dragID.empty()) a_.buttons.insert("left");
    placeCursor(*member, edge, y);
    if (!a_.keyboardPeer) resetKeyboard(member);
  }
  engine_.focusGroup(member->id);
  engine_.emitSession(kRoleSource, member->id, member->name, "remote_active");
  return ok();
}

Result<void> Engine::GroupRouter::detachPointer() {
  if (!a_.active) return ok();
  if (!a_.keyboardPeer && typing() && canRetain(a_.active)) {
    // The user is still typing there: the keyboard stays while the pointer goes on.
    const Peer& active = a_.active;
    TRY(active->send("pointer_pause", [&](mouseproto::Message& m) { m.Cycle = active->cycle.load(); }));
    a_.keyboardPeer = active;
    engine_.emitTypingGuard(active->id);
  } else {
    closePeer(a_.active);
  }
  a_.active = nullptr;
  a_.buttons.clear();
  return ok();
}

void Engine::GroupRouter::closePeer(const Peer& member) {
  if (!member) return;
  std::lock_guard lock(member->opMu);
  const uint64_t cycle = member->cycle.load();
  if (cycle == 0) return;
  // The member ends its visit by itself when it cannot hear this.
  (void)member->send("exit", [cycle](mouseproto::Message& m) {
    m.Cycle = cycle;
    m.Y = 0.5;
  });
  member->cycle.store(0);
}

void Engine::GroupRouter::resetKeyboard(const Peer& member) {
  a_.keys.clear();
  a_.guard.Reset();
  if (a_.keyPath) {
    a_.keyPath->reset();
  } else {
    engine_.resetKeyboardCapture();
  }
  if (member) {
    a_.keyPath.emplace(engine_.keyboards_, member->id, engine_.identity_->Platform, member->platform,
                       &engine_.keyCapture_);
  }
}

Result<void> Engine::GroupRouter::finishRetainedKeyboard() {
  if (!a_.keyboardPeer || typing()) return ok();
  // The adapter may still see typing that went to the member.
  if (!TRY(a_.retention->TryFinishKeyboardRetention())) return ok();
  closePeer(a_.keyboardPeer);
  a_.keyboardPeer = nullptr;
  resetKeyboard(a_.active);
  engine_.clearTypingGuard();
  return ok();
}

void Engine::GroupRouter::release() {
  closePeer(a_.active);
  if (a_.keyboardPeer != a_.active) closePeer(a_.keyboardPeer);
  a_.active = nullptr;
  a_.keyboardPeer = nullptr;
  a_.buttons.clear();
  resetKeyboard(nullptr);
  engine_.clearTypingGuard();
  if (a_.retention != nullptr) (void)a_.retention->FinishKeyboardRetention();
}

void Engine::GroupRouter::returnLocal(std::string_view edge, double y) {
  if (!detachPointer()) release();
  Result<void> back = ok();
  if (a_.keyboardPeer) {
    back = a_.retention->ReturnPointerLocal(edge, y, true);
  } else {
    resetKeyboard(nullptr);
    back = a_.source.ReturnLocalAt(edge, y);
  }
  if (!back) engine_.log("warning", std::string(kLogGroupPrefix) + safeReason(back.error()));
  engine_.focusGroup("");
  engine_.emitSession(kRoleSource, kGroupPeerID, kGroupName, "connected_local");
}

void Engine::GroupRouter::tick() {
  const auto giveBack = [&] {
    release();
    returnLocal(a_.localEdge, 0.5);
  };
  if (a_.active && canRetain(a_.active)) {
    // Tells the member whose keyboard it is while the pointer is there.
    std::string owner;
    if (a_.keyboardPeer) {
      owner = a_.keyboardPeer->name;
    } else if (engine_.localKeyboardRetained_.load()) {
      owner = engine_.identity_->Name;
    }
    const Peer& active = a_.active;
    KeyboardNotice& notice = a_.notices.try_emplace(active->id, engine_.engineContext().clock()).first->second;
    if (!notice.send(active->send, active->cycle.load(), owner)) return giveBack();
  }
  if (auto finished = finishRetainedKeyboard(); !finished) return giveBack();
  if (a_.keyboardPeer && a_.guard.ShouldNotify(now_)) engine_.emitTypingGuard(a_.keyboardPeer->id);
}

Result<void> Engine::routeGroupEvent(GroupAttempt& attempt, const adapter::Event& event) {
  return GroupRouter(*this, attempt).route(event);
}

void Engine::returnGroupPointer(GroupAttempt& attempt, std::string_view edge, double y) {
  GroupRouter(*this, attempt).returnLocal(edge, y);
}

void Engine::releaseGroupInput(GroupAttempt& attempt) { GroupRouter(*this, attempt).release(); }

bool Engine::groupTickPending(const GroupAttempt& attempt) const {
  return attempt.keyboardPeer || canRetain(*this, attempt, attempt.active.get());
}

void Engine::groupTick(GroupAttempt& attempt) { GroupRouter(*this, attempt).tick(); }

}  // namespace vrel::engine
