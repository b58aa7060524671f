// What each accepted input frame does to the visit and the injector.
#include <fmt/format.h>

#include "mousereceiver/receiver.h"

namespace vrel::mousereceiver {

using mouseproto::Message;

namespace {

Error cycleFault(std::string_view what, uint64_t active, uint64_t received) {
  return Error(fmt::format("{} cycle fault: active {}, received {}", what, active, received));
}

Message replyOf(std::string_view type, const std::string& epoch, uint64_t seq) {
  Message m;
  m.Version = mouseproto::Version;
  m.Type = type;
  m.Epoch = epoch;
  m.Seq = seq;
  return m;
}

}  // namespace

Result<void> Receiver::handleFrame(const Message& m) {
  const std::string& t = m.Type;
  if (t == "move") return move(m);
  // Every other frame acts where the moves before it took the pointer.
  TRY(injectDeferredMove());
  if (t == "enter") return enter(m);
  if (t == "button") return button(m);
  if (t == "wheel") return wheel(m);
  if (t == "key") return key(m);
  if (t == "text" || t == "action") return correction(m);
  if (t == "heartbeat") return heartbeat(m);
  if (t == "release_all") return releaseAllFrame(m);
  if (t == "keyboard_hold") return keyboardHold(m);
  if (t == "pointer_pause") return pointerPause(m);
  if (t == "pointer_resume") return pointerResume(m);
  return sourceExit(m);
}

Result<void> Receiver::enter(const Message& m) {
  if (active_) return Error("duplicate enter received while remote mode is already active");
  if (m.Cycle != nextCycle_) {
    return Error(fmt::format("enter cycle fault: expected {}, received {}", nextCycle_, m.Cycle));
  }
  if (injector_.PressedCount() != 0 || pressedKeyCount() != 0) {
    return Error("cannot enter remote mode with tracked pressed input");
  }
  if (!m.ReturnEdge.empty()) {
    if (!session_.routed_) return Error("routed entry without negotiation");
    TRY(injector_.SetReturnEdge(m.ReturnEdge));
  }
  Result<void> entered = ok();
  if (!m.DragID.empty()) {
    if (fileDrag_ == nullptr) return Error("native drag is not supported");
    entered = fileDrag_->EnterFileDrag(m.Y, m.DragID);
  } else {
    entered = injector_.Enter(m.Y);
  }
  if (!entered) return wrap(entered.error(), "enter remote mode");

  activeCycle_ = m.Cycle;
  drainStarted_.reset();
  drainFrames_ = 0;
  log("remote_enter", {{"cycle", m.Cycle}});
  active_ = true;
  pointerPaused_ = false;
  ++nextCycle_;
  return ok();
}

Result<void> Receiver::move(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("mouse movement received outside remote-active state");
  }
  if (pointerPaused_) return Error("movement while pointer paused");
  if (m.Cycle != activeCycle_) return cycleFault("movement", activeCycle_, m.Cycle);
  // With the next frame already here, only the last of a run of moves is injected.
  const bool defer = deferredMoves_ != nullptr && frameWaiting();
  auto moved = defer ? deferredMoves_->MoveDeferred(m.DX, m.DY) : injector_.Move(m.DX, m.DY);
  if (!moved) return wrap(moved.error(), "inject mouse movement");
  moveDeferred_ = defer;  // an injected move took the pointer past any deferred one
  if (moved->ShouldLeave) TRY(injectDeferredMove());
  // In a routed session only the sender ends a visit; held input keeps the pointer here.
  if (!moved->ShouldLeave || session_.routed_) return ok();
  if (injector_.PressedCount() != 0 || pressedKeyCount() != 0) return ok();

  if (auto released = releaseAll(); !released) return wrap(released.error(), "release before leaving remote mode");
  TRY(idleCursor(true));
  drainStarted_ = clock_.now();
  drainFrames_ = 0;
  Message leave = replyOf("leave", *epoch_, serverSequence_);
  leave.Cycle = activeCycle_;
  leave.Y = moved->Y;
  if (auto sent = writeFrame(leave); !sent) return wrap(sent.error(), "send leave event");
  log("remote_leave", {{"cycle", activeCycle_}});
  ++serverSequence_;
  closeVisit();
  return ok();
}

Result<void> Receiver::button(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("mouse button received outside remote-active state");
  }
  if (pointerPaused_) return Error("button while pointer paused");
  if (m.Cycle != activeCycle_) return cycleFault("button", activeCycle_, m.Cycle);
  if (auto pressed = injector_.Button(m.Button, m.Down.value_or(false)); !pressed) {
    return wrap(pressed.error(), "inject mouse button");
  }
  return ok();
}

Result<void> Receiver::wheel(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("mouse wheel received outside remote-active state");
  }
  if (pointerPaused_) return Error("wheel while pointer paused");
  if (m.Cycle != activeCycle_) return cycleFault("wheel", activeCycle_, m.Cycle);
  if (auto turned = injector_.Wheel(m.Vertical, m.Horizontal); !turned) {
    return wrap(turned.error(), "inject mouse wheel");
  }
  return ok();
}

Result<void> Receiver::key(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("keyboard event received outside remote-active state");
  }
  if (m.Cycle != activeCycle_) return cycleFault("keyboard", activeCycle_, m.Cycle);
  if (keyboard_ == nullptr) return Error("target does not support keyboard injection");
  if (auto typed = keyboard_->Key(m.KeyUsage, m.Down.value_or(false), m.Repeat); !typed) {
    return wrap(typed.error(), "inject keyboard event");
  }
  return ok();
}

Result<void> Receiver::correction(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("keyboard correction received outside remote-active state");
  }
  if (m.Cycle != activeCycle_) return cycleFault("keyboard correction", activeCycle_, m.Cycle);
  if (corrections_ == nullptr) return Error("target does not support learned keyboard corrections");
  Result<void> done = ok();
  if (m.Type == "action") {
    done = corrections_->Action(m.Action);
  } else if (textKey_ != nullptr) {
    done = textKey_->TextKey(m.Text, m.KeyUsage);
  } else {
    done = corrections_->Text(m.Text);
  }
  if (!done) return wrap(done.error(), "inject keyboard correction");
  return ok();
}

Result<void> Receiver::heartbeat(const Message& m) {
  if (active_) {
    if (m.Cycle != activeCycle_) return cycleFault("heartbeat", activeCycle_, m.Cycle);
  } else if (m.Cycle != 0 && !TRY(drained(m.Cycle))) {
    return Error(fmt::format("heartbeat used an inactive cycle {}", m.Cycle));
  }
  TRY(checkScreenSize());
  return acknowledge();
}

Result<void> Receiver::checkScreenSize() {
  if (!session_.WatchScreenSize) return ok();
  const adapter::Screen now = injector_.Screen();
  if (now.Width == announced_.Width && now.Height == announced_.Height) return ok();
  return Error(fmt::format("{} from {}x{} to {}x{}", kScreenSizeChanged, announced_.Width, announced_.Height,
                           now.Width, now.Height));
}

Result<void> Receiver::releaseAllFrame(const Message& m) {
  if (active_ && m.Cycle != 0 && m.Cycle != activeCycle_) return cycleFault("release-all", activeCycle_, m.Cycle);
  if (auto released = releaseAll(); !released) return wrap(released.error(), "explicit release all");
  if (!active_) return ok();
  TRY(idleCursor(true));
  drainStarted_ = clock_.now();
  drainFrames_ = 0;
  closeVisit();
  return ok();
}

Result<void> Receiver::keyboardHold(const Message& m) {
  if (!active_ || m.Cycle != activeCycle_) return Error("keyboard notice outside visit");
  log("keyboard_retention", {{"active", m.Down.value_or(false)}, {"owner", m.Text}});
  return ok();
}

Result<void> Receiver::pointerPause(const Message& m) {
  if (!active_ || m.Cycle != activeCycle_ || pointerPaused_) return Error("invalid pointer pause cycle");
  if (injector_.PressedCount() != 0) return Error("cannot pause pointer with held buttons");
  TRY(idleCursor(true));
  log("pointer_paused");
  pointerPaused_ = true;
  return ok();
}

Result<void> Receiver::pointerResume(const Message& m) {
  if (!active_ || m.Cycle != activeCycle_ || !pointerPaused_) return Error("invalid pointer resume cycle");
  if (pointerResume_ == nullptr) return Error("pointer resume unsupported");
  TRY(injector_.SetReturnEdge(m.ReturnEdge));
  TRY(pointerResume_->ResumePointer(m.Y));
  TRY(idleCursor(false));
  pointerPaused_ = false;
  return ok();
}

Result<void> Receiver::sourceExit(const Message& m) {
  if (!active_) {
    if (TRY(drained(m.Cycle))) return ok();
    return Error("source exit received outside remote-active state");
  }
  if (m.Cycle != activeCycle_) return cycleFault("source exit", activeCycle_, m.Cycle);
  if (auto released = releaseAll(); !released) return wrap(released.error(), "release during source-driven exit");
  TRY(idleCursor(true));
  drainStarted_ = clock_.now();
  drainFrames_ = 0;
  log("source_exit", {{"cycle", activeCycle_}});
  closeVisit();
  return ok();
}

Result<bool> Receiver::drained(uint64_t cycle) {
  if (closedCycle_ == 0 || cycle != closedCycle_) return false;
  if (!drainStarted_) drainStarted_ = clock_.now();
  if (clock_.now() - *drainStarted_ > session_.DrainWindow) {
    return Error(fmt::format("post-leave drain window expired for cycle {}", cycle));
  }
  if (++drainFrames_ > session_.DrainFrames) {
    return Error(fmt::format("post-leave drain exceeded {} frames for cycle {}", session_.DrainFrames, cycle));
  }
  if (drainFrames_ == 1) log("post_leave_frame_dropped", {{"cycle", cycle}});
  return true;
}

bool Receiver::frameWaiting() { return lines_.lineWaiting() || conn_.bytesWaiting(); }

Result<void> Receiver::injectDeferredMove() {
  if (!moveDeferred_) return ok();
  moveDeferred_ = false;
  if (auto injected = deferredMoves_->InjectDeferredMove(); !injected) {
    return wrap(injected.error(), "inject mouse movement");
  }
  return ok();
}

void Receiver::closeVisit() {
  closedCycle_ = activeCycle_;
  activeCycle_ = 0;
  active_ = false;
  pointerPaused_ = false;
}

Result<void> Receiver::releaseAll() {
  Result<void> keys = keyboard_ != nullptr ? keyboard_->ReleaseAllKeys() : ok();
  Result<void> buttons = injector_.ReleaseAll();
  if (!keys) return keys;
  return buttons;
}

int Receiver::pressedKeyCount() { return keyboard_ != nullptr ? keyboard_->PressedKeyCount() : 0; }

Result<void> Receiver::idleCursor(bool idle) {
  if (cursorIdle_ == nullptr) return ok();
  return cursorIdle_->SetCursorIdle(idle);
}

Result<void> Receiver::acknowledge() {
  if (!heartbeatAcks_) return ok();
  if (auto sent = writeFrame(replyOf("heartbeat_ack", *epoch_, serverSequence_)); !sent) {
    return wrap(sent.error(), "send heartbeat acknowledgement");
  }
  ++serverSequence_;
  return ok();
}

}  // namespace vrel::mousereceiver
