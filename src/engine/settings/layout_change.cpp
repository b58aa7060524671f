#include "engine/settings/layout_change.h"

#include "engine/engine.h"

namespace vrel::engine {

bool arrangementChanged(const store::Configuration& previous, const store::Configuration& current) {
  return previous.PreferredEdge != current.PreferredEdge || previous.ScreenOffset != current.ScreenOffset ||
         previous.ScreenLocalScale != current.ScreenLocalScale ||
         previous.ScreenRemoteScale != current.ScreenRemoteScale;
}

bool Engine::stopSharingAfterLayoutChange(const store::Configuration& previous, const store::Configuration& current) {
  if (!arrangementChanged(previous, current)) return false;
  bool intent = false;
  {
    std::lock_guard lock(sourceIntentMu_);
    intent = sourceIntent_.enabled;
  }
  std::string targetPeer;
  {
    std::lock_guard lock(sessionMu_);
    if (!intent && !session_) return false;
    layoutRestartRequired_ = true;
    if (session_ && session_->role == kRoleTarget) targetPeer = session_->peerID;
  }
  stopSession(kReasonArrangementChanged);

  if (!targetPeer.empty()) {
    // The peer drives this computer and would dial again at once: ask it to stop as well.
    safeGo("stop_remote_for_layout", [this, peer = std::move(targetPeer)] {
      auto answer = sendRemoteSyncContext(engineContext(), peer, command::Request{.Type = "stop"});
      if (!answer || !answer->Accepted) log("warning", kWarnRemoteStopUnconfirmed, peer);
    });
  }
  emit(Event{{"event", ev::text("sharing")},
             {"armed", ev::flag(false)},
             {"restart_required", ev::flag(true)},
             {"message", ev::text(kRestartAfterLayoutChange)}});
  log("info", kRestartAfterLayoutChange);
  return true;
}

}  // namespace vrel::engine
