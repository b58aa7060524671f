#include "engine/target/target.h"

#include "base/lines.h"
#include "engine/engine.h"
#include "lanline/peer_text.h"
#include "mouseproto/frame.h"
#include "mousereceiver/error_frame.h"
#include "mousereceiver/live_input.h"
#include "mousereceiver/session.h"

namespace vrel::engine {

namespace {

// What the live injector of a target session asks of the engine.
class EngineInputHost final : public mousereceiver::LiveInputHost {
 public:
  explicit EngineInputHost(Engine& engine) : engine_(engine) {}

  void noteInteractiveInput() override { engine_.noteInteractiveInput(); }
  double scrollScale() override { return engine_.store().ScrollScale(); }
  void cancelNativeDragWith(std::string_view peerID) override { engine_.cancelIncomingDragFrom(peerID); }
  Result<void> enterFileDrag(std::string_view peerID, double y, std::string_view id) override {
    return engine_.enterFileDrag(peerID, y, id);
  }

 private:
  Engine& engine_;
};

std::string secretOf(const store::Pair& pair) {
  auto bytes = pair.SecretBytes();
  // The receiver refuses an empty secret with its own error, which ends the session.
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

void rejectPairedMouseSession(net::Conn& conn, std::string_view code, std::string_view detail) {
  conn.setDeadline(Deadline::after(systemClock(), kRefusalExchangeLimit));
  LineReader lines(conn, mouseproto::MaxFrameSize);
  auto line = lines.next();
  if (!line) return;
  auto hello = mouseproto::DecodeLine(*line);
  if (!hello || hello->Type != "client_hello") return;
  mouseproto::Message refusal = mouseproto::frameOf("error");
  refusal.Code = std::string(code);
  refusal.Detail = std::string(detail);
  auto frame = mouseproto::EncodeLine(refusal);
  if (!frame) return;
  (void)conn.write(*frame);
}

void Engine::handleMouseServer(const std::shared_ptr<net::TlsStream>& conn) {
  const AuthenticatedPeer peer = authenticatedPair(*conn);
  if (!peer.paired) return;
  const std::string& peerID = peer.deviceID;
  if (!store_->Configuration().AllowRemoteControl) {
    log("warning", kLogRemoteControlDisabled, peerID);
    rejectPairedMouseSession(*conn, kRefusalRemoteControlDisabled, kDetailRemoteControlDisabled);
    return;
  }
  // The peer listens where every node does, on the host its session came from.
  const net::SocketAddress from = conn->remoteAddress();
  auto reserved = reserveSessionWithReason(
      kRoleTarget, peerID, peer.pair.Name, [conn] { conn->close(); },
      net::SocketAddress{.ip = from.ip, .port = static_cast<uint16_t>(controlPort())}.toString());
  if (!reserved) {
    rejectPairedMouseSession(*conn, reserved.error().code, reserved.error().detail);
    return;
  }
  const SessionReservation session = std::move(*reserved);
  // However the session ends, an internal failure included, the peer's input is let go and
  // the slot given back.
  struct Teardown {
    Engine& engine;
    const SessionReservation& session;
    const std::string& peerID;
    ~Teardown() {
      session.cancel();
      (void)engine.mouse_->ReleaseAll();
      engine.finishSession(session.id, peerID, kRoleTarget);
    }
  } teardown{*this, session, peerID};

  EngineInputHost host(*this);
  mousereceiver::LiveInput live(*mouse_, host, peerID);
  ReceiverLogger logger(*this, peerID);
  mousereceiver::Session receiver;
  receiver.Secret = secretOf(peer.pair);
  receiver.ServerID = identity_->Fingerprint.substr(0, mouseproto::ServerIDBytes);
  receiver.Lease = kTargetLease;
  receiver.Injector = &live;
  receiver.Logger = &logger;
  receiver.clock = &session.context.clock();
  // A group's controller and a one-to-one source alike know this screen from "ready" alone: a
  // new size ends the session, and the redial's "ready" carries it.
  receiver.WatchScreenSize = true;

  const Error ended = receiver.Handle(session.context, *conn);
  // A session being stopped ends with whatever error its closed connection gave, and a sender
  // that stops sharing closes the connection cleanly: neither is worth a warning.
  if (!session.context.done() && !mousereceiver::cleanEnd(ended)) {
    log("warning", std::string(kLogTargetSessionEnded) + safeReason(ended), peerID);
  }
}

void ReceiverLogger::Event(std::string_view name, const mousereceiver::Fields& fields) {
  if (name == "session_authenticated") {
    engine_.emitSession(kRoleTarget, peerID_, "", "connected_local");
  } else if (name == "remote_enter") {
    engine_.emitSession(kRoleTarget, peerID_, "", "remote_active");
  } else if (name == "remote_leave") {
    engine_.emitSession(kRoleTarget, peerID_, "", "connected_local");
  } else if (name == "source_exit") {
    // The sender ended the visit: the pointer is back on its computer.
    engine_.clearTypingGuard();
    engine_.emitSession(kRoleTarget, peerID_, "", "connected_local");
  } else if (name == "pointer_paused") {
    engine_.clearTypingGuard();
  } else if (name == "keyboard_retention") {
    const auto active = fields.find("active");
    if (active == fields.end() || active->second != mousereceiver::FieldValue(true)) {
      engine_.clearTypingGuard();
      return;
    }
    const auto owner = fields.find("owner");
    const std::string* ownerText = owner == fields.end() ? nullptr : std::get_if<std::string>(&owner->second);
    engine_.emit(engine::Event{{"event", ev::text("typing_guard")},
                               {"active", ev::flag(true)},
                               {"message", ev::text(std::string(kTypingGuardMessage) +
                                                    (ownerText ? lanline::cleanPeerReason(*ownerText) : ""))}});
  } else if (name == "session_closed") {
    engine_.clearTypingGuard();
    engine_.log("info", kLogTargetSessionClosed, peerID_);
  } else if (name == "watchdog_expired") {
    engine_.log("warning", kLogTargetWatchdogExpired, peerID_);
  } else if (name == "post_leave_frame_dropped") {
    engine_.log("debug", kLogLateMoveDropped, peerID_);
  }
}

}  // namespace vrel::engine
