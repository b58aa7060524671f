// The reconnection loop of an armed source intent, and the two ways sharing towards a peer
// starts from the other end: the peer asks this computer to drive it, or this computer asks
// the peer to drive it.
#include <algorithm>

#include "engine/engine.h"
#include "engine/source/source_session.h"
#include "lanline/peer_text.h"

namespace vrel::engine {

std::optional<SessionReservation> Engine::reserveSourceAttempt(uint64_t generation, std::string_view peerID,
                                                               std::string_view name, std::string_view edge,
                                                               const ScreenLayout& layout, std::string peerAddress) {
  // Held across the reservation: stopSession clears the intent under this lock before it
  // empties the slot, so a cleared intent can never take the slot afterwards.
  std::lock_guard lock(sourceIntentMu_);
  if (!sourceIntentCurrentLocked(generation, peerID, edge, layout)) return std::nullopt;
  auto reserved = reserveSessionWithReason(kRoleSource, peerID, name, {}, std::move(peerAddress));
  if (!reserved) return std::nullopt;  // the refusal is logged already
  return std::move(*reserved);
}

bool Engine::emitSourceReconnecting(uint64_t generation, std::string_view peerID, std::string_view peerName,
                                    std::string_view edge, const ScreenLayout& layout) {
  std::lock_guard lock(sourceIntentMu_);
  if (!sourceIntentCurrentLocked(generation, peerID, edge, layout)) return false;
  {
    std::lock_guard run(runMu_);
    if (!engineCtx_ || engineCtx_->context().done()) return false;
  }
  emitSession(kRoleSource, peerID, peerName, "reconnecting");
  log("warning", std::string(kLogReconnecting) + std::string(peerName), peerID);
  return true;
}

void Engine::runSourceIntent(uint64_t generation, std::string_view peerID, std::string_view peerName,
                             std::string_view edge, const ScreenLayout& layout) {
  if (!sourceIntentCurrent(generation, peerID, edge, layout)) return;
  emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(true)}, {"peer_id", ev::text(peerID)}});

  const Context engine = engineContext();
  const Clock& clock = config_.testReconnectClock != nullptr ? *config_.testReconnectClock : engine.clock();
  // Never reset within a run, even after a long session: only a new arming starts over.
  Duration pause = kFirstReconnectPause;
  while (sourceIntentCurrent(generation, peerID, edge, layout)) {
    startSourceAttempt(generation, peerID, edge, layout);
    if (!emitSourceReconnecting(generation, peerID, peerName, edge, layout)) return;
    if (waitFirst({&engine}, Deadline::after(clock, pause), clock) == 0) return;
    pause = std::min(pause * 2, kMaxReconnectPause);
  }
}

void Engine::startSourceWithLayout(std::string_view peerID, std::string_view edge, const ScreenLayout& layout) {
  const std::string id = store::lowerDeviceID(peerID);
  if (!validEdge(edge)) return errorEvent(kErrScreenPosition);
  if (!layout.valid()) return errorEvent(kErrScreenArrangement);
  const std::optional<store::Pair> pair = store_->Pair(id);
  if (!pair) return errorEvent(kErrPairFirst);
  const auto [generation, changed] = armSourceIntent(id, edge, layout);
  if (!changed) return log("debug", std::string(kLogAlreadyArmed) + pair->Name, id);
  runSourceIntent(generation, id, pair->Name, edge, layout);
}

void Engine::requestRemoteStart(std::string_view peerID, std::string_view remoteEdge) {
  // The peer checks the arrangement it is sent; seen from there, the two screens swap roles.
  const ScreenLayout seen = layoutFromConfiguration(store_->Configuration()).reversed();
  const command::Request request{.Type = "start_source",
                                 .Edge = std::string(remoteEdge),
                                 .ScreenOffset = seen.offset,
                                 .ScreenLocalScale = seen.localScale,
                                 .ScreenRemoteScale = seen.remoteScale};
  auto response = sendRemoteSyncContext(engineContext(), peerID, request);
  if (!response) return errorEvent(std::string(kErrRemoteStartFailed) + safeReason(response.error()));
  if (response->Accepted) return log("info", kLogRemoteStartSent, peerID);
  errorEvent(std::string(kErrRemoteStartRefused) + lanline::cleanPeerReason(response->Reason));
}

}  // namespace vrel::engine
