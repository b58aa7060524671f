#include "engine/engine.h"

namespace vrel::engine {

void Engine::stopSession(std::string_view reason) {
  {
    std::lock_guard lock(group_.mu);
    group_.running = false;
    group_.focus.clear();
  }
  emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(false)}});

  std::unique_ptr<ActiveSession> stopped;
  {
    std::lock_guard lock(sessionMu_);
    stopped = std::move(session_);
    emit(Event{{"event", ev::text("session")}, {"state", ev::text("idle")}});
  }
  if (!stopped) return;
  stopped->cancel->cancel();
  if (stopped->closeConnection) stopped->closeConnection();
  (void)mouse_->StopSource();
  (void)mouse_->ReleaseAll();
  log("info", "Session arrêtée : " + std::string(reason), stopped->peerID);
}

}  // namespace vrel::engine
