// The UI commands that start, stop and release sharing, unpair, and turn diagnostics on.
#include "engine/engine.h"
#include "engine/source/source_session.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kErrStartArguments = "start requires peer_id and valid edge";
constexpr std::string_view kErrController = "controller must be local or remote";
constexpr std::string_view kErrMissingCapture = "missing capture flag";
constexpr std::string_view kLogReleased = "Toutes les touches et tous les boutons ont été relâchés";

}  // namespace

Result<void> Engine::startCommand(const Command& command) {
  cancelStartupSharing();
  if (command.PeerID.empty() || !validEdge(command.Edge)) return Error(std::string(kErrStartArguments));
  const std::string peerID = store::lowerDeviceID(command.PeerID);
  {
    std::lock_guard lock(sessionMu_);
    layoutRestartRequired_ = false;
    selectedPeer_ = peerID;
  }
  TRY(rememberSharing(command.Controller, peerID, command.Edge));

  if (command.Controller == "local") {
    const std::optional<store::Pair> pair = store_->Pair(peerID);
    if (!pair) return Error(std::string(kErrPairFirst));
    const ScreenLayout layout = layoutFromConfiguration(store_->Configuration());
    if (!layout.valid()) return Error(std::string(kErrScreenArrangement));
    // The same arming already has its loop running.
    const auto [generation, changed] = armSourceIntent(peerID, command.Edge, layout);
    if (!changed) return ok();
    safeGo("start_source", [this, generation, peerID, name = pair->Name, edge = command.Edge, layout] {
      runSourceIntent(generation, peerID, name, edge, layout);
    });
    return ok();
  }
  if (command.Controller == "remote") {
    // Seen from the peer, this computer lies beyond the opposite edge.
    safeGo("request_remote_start", [this, peer = command.PeerID, edge = std::string(oppositeEdge(command.Edge))] {
      requestRemoteStart(peer, edge);
    });
    return ok();
  }
  return Error(std::string(kErrController));
}

Result<void> Engine::stopCommand(const Command& command) {
  std::string peer;
  {
    std::lock_guard lock(sessionMu_);
    peer = !command.PeerID.empty() ? command.PeerID : session_ ? session_->peerID : selectedPeer_;
  }
  stopSession(kReasonStopRequested);
  if (!peer.empty()) {
    safeGo("send_remote_stop", [this, peer] { sendRemote(peer, command::Request{.Type = "stop"}); });
  }
  return ok();
}

Result<void> Engine::releaseAllCommand(const Command& command) {
  bool groupRunning = false;
  {
    std::lock_guard lock(group_.mu);
    groupRunning = group_.running;
  }
  if (groupRunning) {
    stopSession(kReasonGroupRelease);
    return ok();
  }
  (void)mouse_->ReleaseAll();
  if (!command.PeerID.empty()) {
    safeGo("send_remote_release_all",
           [this, peer = command.PeerID] { sendRemote(peer, command::Request{.Type = "release_all"}); });
  }
  log("info", kLogReleased, command.PeerID);
  return ok();
}

Result<void> Engine::unpairCommand(const Command& command) {
  if (command.PeerID.empty()) return Error(std::string(kErrPeerRequired));
  stopSession(kReasonUnpaired);
  TRY(store_->RemovePair(command.PeerID));
  TRY(dropUnpairedMembers());
  emit(Event{{"event", ev::text("unpaired")}, {"peer_id", ev::text(command.PeerID)}});
  emitSnapshot();
  return ok();
}

Result<void> Engine::diagnosticCaptureCommand(const Command& command) {
  if (!command.Capture) return Error(std::string(kErrMissingCapture));
  const uint64_t number = ++diagnosticRequest_;
  safeGo("diagnostic_capture", [this, number, enabled = *command.Capture] {
    std::lock_guard lock(diagnosticMu_);
    // A newer request was counted while this one waited: only the newest is answered.
    if (diagnosticRequest_.load() != number) return;
    bool accepted = true;
    bool workerPresent = false;
    if (clipboard_) {
      accepted = clipboard_->SetDiagnostics(enabled).has_value();
      workerPresent = clipboard_->Enabled();
    }
    emit(Event{{"event", ev::text("diagnostic_capture")},
               {"enabled", ev::flag(enabled)},
               {"ok", ev::flag(accepted)},
               {"worker_present", ev::flag(workerPresent)}});
  });
  return ok();
}

}  // namespace vrel::engine
