#include "engine/commands/command_channel.h"

#include "auth/proof.h"
#include "base/format.h"
#include "command/ask.h"
#include "command/exchange.h"
#include "engine/engine.h"
#include "identity/pinning.h"
#include "lanline/peer_text.h"

namespace vrel::engine {

namespace {

command::Response accepted() { return command::Response{.Accepted = true}; }
command::Response refused(std::string_view reason) {
  return command::Response{.Accepted = false, .Reason = std::string(reason)};
}

std::string bytesText(const std::array<uint8_t, 32>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Duration orDefault(Duration given, Duration fallback) { return given > Duration::zero() ? given : fallback; }

// The answer to one validated request from `peer`, whose certificate proved it paired.
command::Response answer(Engine& engine, const store::Pair& peer, const command::Request& request) {
  const std::string_view type = request.Type;
  if (type == "group_view") return engine.handleGroupRemote(peer.DeviceID, request);
  if (type.starts_with("keyboard_")) return engine.handleKeyboardRemote(peer.DeviceID, request);
  if (type.starts_with("drag_")) return engine.handleDragRemote(peer.DeviceID, request);
  if (type == "stop") {
    if (!engine.peerSessionContext(peer.DeviceID)) return refused(kRefuseNoSessionWithPeer);
    engine.stopSession(std::string(kReasonStopRequestedBy) + peer.Name);
    return accepted();
  }
  if (type == "release_all") {
    if (!engine.peerSessionContext(peer.DeviceID)) return refused(kRefuseNoSessionWithPeer);
    (void)engine.releaseInjected();
    return accepted();
  }
  if (type == "start_source") {
    if (!engine.store().Configuration().AllowRemoteControl) return refused(kRefuseRemoteControlOff);
    // Accepted at once: the sharing starts afterwards and reports its own failures here only.
    const ScreenLayout layout{request.ScreenOffset, request.ScreenLocalScale, request.ScreenRemoteScale};
    engine.safeGo("remote_start_source", [&engine, peerID = peer.DeviceID, edge = request.Edge, layout] {
      engine.startSourceWithLayout(peerID, edge, layout);
    });
    return accepted();
  }
  // The protocol lets no other type through; an answer keeps the peer from waiting anyway.
  return refused("unsupported command " + quote(type));
}

}  // namespace

void Engine::handleCommandServer(const std::shared_ptr<net::TlsStream>& conn) {
  const AuthenticatedPeer peer = authenticatedPair(*conn);
  if (!peer.paired) return;
  auto secret = peer.pair.SecretBytes();
  if (!secret) return;
  const std::string serverID = identity_->Fingerprint.substr(0, auth::kServerIdSize);
  // The exchange's bound also cuts off a peer that goes silent after the handshake.
  auto served = command::Server(
      engineContext(), *conn, bytesText(*secret), serverID,
      [this, &peer](const Context&, const command::Request& request) { return answer(*this, peer.pair, request); },
      {.exchangeTimeout = orDefault(config_.testCommandBound, command::kExchangeTimeout)});
  if (!served) {
    // The error may quote what the peer sent.
    log("warning", std::string(kLogRemoteCommandRefused) + lanline::cleanPeerReason(safeReason(served.error())),
        peer.deviceID);
  }
}

Result<command::Response> Engine::sendRemoteSyncContext(const Context& parent, std::string_view peerID,
                                                        const command::Request& request) {
  const std::optional<store::Pair> pair = store_->Pair(store::lowerDeviceID(peerID));
  if (!pair) return Error(std::string(kErrPeerNotPaired));
  const std::optional<discovery::Peer> peer = discovery_->Peer(pair->DeviceID);
  if (!peer) return Error(std::string(kErrPeerOffline));
  const auto fingerprint = TRY(pair->FingerprintBytes());
  const net::TlsClientConfig tls =
      TRY(identity::ClientTLSConfig(*identity_, bytesText(fingerprint), kCommandProtocolID));
  const auto secret = TRY(pair->SecretBytes());
  const command::AskLimits defaults;
  return command::Ask(parent, peer->Address, tls, bytesText(secret), request,
                      {.whole = orDefault(config_.testCommandBound, defaults.whole),
                       .dial = defaults.dial,
                       .stall = orDefault(config_.testCommandStall, defaults.stall),
                       .writeTimeout = defaults.writeTimeout});
}

void Engine::sendRemote(std::string_view peerID, const command::Request& request) {
  (void)sendRemoteSyncContext(engineContext(), peerID, request);
}

}  // namespace vrel::engine
