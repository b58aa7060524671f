#include "engine/pairing/pairing.h"

#include "base/encoding.h"
#include "engine/engine.h"
#include "identity/pinning.h"
#include "pairing/exchange.h"
#include "pairing/frame.h"

namespace vrel::engine {

void Engine::pairPeer(const std::string& deviceID) {
  const std::optional<discovery::Peer> peer = discovery_->Peer(deviceID);
  if (!peer) return errorEvent(kPairPeerNotFound);
  auto fingerprint = hex::decode(peer->Fingerprint);
  if (!fingerprint || fingerprint->size() != identity::kFingerprintSize) return errorEvent(kPairBadFingerprint);
  auto config = identity::ClientTLSConfig(*identity_, *fingerprint, pairing::kProtocolID);
  if (!config) return errorEvent(kPairBadFingerprint);

  const Context engineCtx = engineContext();
  auto tcp = net::TcpConnection::dial(engineCtx, peer->Address, {.timeout = kPairingConnectTimeout});
  if (!tcp) return errorEvent(kPairConnectFailed);

  // One bound for the handshake and the whole exchange, the user's decision included.
  CancelSource exchange(engineCtx, Deadline::after(engineCtx.clock(), pairing::PairingTimeout));
  const Context& ctx = exchange.context();
  auto stream = net::TlsStream::client(ctx, std::move(*tcp), *config);
  if (!stream) return errorEvent(kPairTlsRefused);
  net::TlsStream& conn = **stream;
  const CancelCallback closeAtEnd = ctx.onDone([&conn] { conn.close(); });
  auto pair = pairing::Client(ctx, conn, *identity_, peer->Name, peer->Platform,
                              [this](const Context& c, const pairing::Prompt& p) { return confirmPair(c, p); });
  conn.close();
  if (!pair) return errorEvent(std::string(kPairNotFinished) + safeReason(pair.error()));
  // The pin proves the certificate that discovery announced, not the id announced beside it.
  if (pair->DeviceID != deviceID) return errorEvent(kPairIdentityChanged);
  if (!store_->PutPair(*pair)) return errorEvent(kPairNotStored);
  finishPairing(*pair);
}

void Engine::handlePairServer(const std::shared_ptr<net::TlsStream>& conn) {
  const Context engineCtx = engineContext();
  // The connection lives 60 s; a prompt still waiting then ends with it. A prompt whose peer
  // leaves (its connection closes) or cancels ends at once.
  CancelSource lifetime(engineCtx, Deadline::after(engineCtx.clock(), pairing::PairingTimeout));
  const CancelCallback closeAtEnd = lifetime.context().onDone([conn] { conn->close(); });

  auto pair = pairing::Server(lifetime.context(), *conn, *identity_,
                              [this](const Context& c, const pairing::Prompt& p) { return confirmPair(c, p); });
  if (!pair) return log("warning", std::string(kIncomingPairNotFinished) + safeReason(pair.error()));
  if (!store_->PutPair(*pair)) return log("error", kIncomingPairNotStored, pair->DeviceID);
  finishPairing(*pair);
}

void Engine::finishPairing(const store::Pair& pair) {
  log("info", std::string(kPairFinished) + pair.Name, pair.DeviceID);
  emit(Event{{"event", ev::text("paired")},
             {"peer_id", ev::text(pair.DeviceID)},
             {"name", ev::text(pair.Name)},
             {"platform", ev::text(pair.Platform)}});
  emitSnapshot();
}

bool Engine::confirmPair(const Context& ctx, const pairing::Prompt& prompt) {
  const Deadline expiry = Deadline::after(ctx.clock(), pairing::PairingTimeout);
  auto answer = std::make_shared<Channel<bool>>(1);
  {
    std::lock_guard lock(decisionMu_);
    // Request ids come from the listening node: one that names a prompt already waiting is not
    // allowed to take over its answers.
    if (!decisions_.try_emplace(prompt.RequestID, answer).second) return false;
  }
  emit(Event{{"event", ev::text("pair_prompt")},
             {"request_id", ev::text(prompt.RequestID)},
             {"peer_id", ev::text(prompt.PeerID)},
             {"name", ev::text(prompt.PeerName)},
             {"platform", ev::text(prompt.Platform)},
             {"code", ev::text(prompt.Code)},
             {"incoming", ev::flag(prompt.Incoming)}});
  waitFirst({answer.get(), &ctx}, expiry, ctx.clock());
  {
    std::lock_guard lock(decisionMu_);
    decisions_.erase(prompt.RequestID);
  }
  // An answer accepted before the entry went is the user's, even when the wait had just ended.
  const std::optional<bool> accepted = answer->tryReceive();
  // Given up without an answer (time-out, engine stop): the interface closes its question.
  if (!accepted) emit(Event{{"event", ev::text("pair_prompt_ended")}, {"request_id", ev::text(prompt.RequestID)}});
  return accepted.value_or(false);
}

Result<void> Engine::resolveDecision(std::string_view requestID, bool accept) {
  std::lock_guard lock(decisionMu_);
  auto waiting = decisions_.find(requestID);
  if (waiting == decisions_.end()) return Error(std::string(kErrPairingExpired));
  if (!waiting->second->trySend(accept)) return Error(std::string(kErrDecisionSupplied));
  return ok();
}

}  // namespace vrel::engine
