#include "engine/engine.h"

namespace vrel::engine {

std::expected<SessionReservation, SessionRefusal> Engine::reserveSessionWithReason(
    std::string_view role, std::string_view peerID, std::string_view peerName,
    std::function<void()> closeConnection, std::string peerAddress) {
  const Context parent = engineContext();
  std::lock_guard lock(sessionMu_);
  if (layoutRestartRequired_) {
    log("info", kLogLayoutRestartRequired, peerID);
    return std::unexpected(
        SessionRefusal{std::string(kRefusalLayoutRestartRequired), std::string(kDetailLayoutRestartRequired)});
  }
  if (session_) {
    log("warning", kLogSessionBusy, peerID);
    return std::unexpected(SessionRefusal{std::string(kRefusalSessionBusy), std::string(kDetailSessionBusy)});
  }
  auto cancel = std::make_shared<CancelSource>(parent);
  const uint64_t id = ++lastSessionID_;
  if (inputWorkers_.empty()) inputIdle_ = std::make_shared<Channel<bool>>(1);
  inputWorkers_.insert(id);
  session_ = std::make_unique<ActiveSession>(ActiveSession{
      .id = id,
      .context = cancel->context(),
      .role = std::string(role),
      .peerID = std::string(peerID),
      .peerName = std::string(peerName),
      .cancel = cancel,
      .closeConnection = std::move(closeConnection),
      .peerAddress = std::move(peerAddress),
  });
  emitSession(role, peerID, peerName, "connecting");
  return SessionReservation{.id = id, .context = cancel->context(), .cancelSource = std::move(cancel)};
}

std::optional<std::string> Engine::sessionPeerAddress(std::string_view peerID) {
  std::lock_guard lock(sessionMu_);
  if (!session_ || session_->peerID != peerID || session_->peerAddress.empty()) return std::nullopt;
  return session_->peerAddress;
}

void Engine::setSessionConnection(uint64_t session, std::function<void()> closeConnection) {
  std::lock_guard lock(sessionMu_);
  if (session_ && session_->id == session) session_->closeConnection = std::move(closeConnection);
}

void Engine::finishSession(uint64_t session, std::string_view peerID, std::string_view role) {
  // The group view that the driving peer showed during this session goes with it; a newer
  // session's view stays.
  if (role == kRoleTarget) forgetRemoteGroup(session);
  bool idle = false;
  {
    std::lock_guard lock(sessionMu_);
    if (inputWorkers_.erase(session) == 0) return;
    if (inputWorkers_.empty()) inputIdle_->close();
    // A newer session may hold the slot by now: only this session's own entry goes. When
    // stopSession emptied the slot, it has reported "idle" already.
    if (session_ && session_->id == session && session_->peerID == peerID && session_->role == role) {
      session_.reset();
      emit(Event{{"event", ev::text("session")}, {"state", ev::text("idle")}});
    }
    idle = session_ == nullptr;
  }
  if (!idle) return;
  // A capture armed for this session ends with it; a newer session's stays.
  workshop_.endCapture();
  if (discovery_ && store_) emitSnapshot();
}

void Engine::stopSession(std::string_view reason) {
  cancelStartupSharing();
  {
    // Disarmed before the slot empties: an attempt of this arming never takes it afterwards.
    std::lock_guard lock(group_.mu);
    ++group_.generation;
    group_.wanted = false;
    group_.running = false;
    group_.focus.clear();
    group_.clipboard.reset();
  }
  cancelNativeDrag({}, true);
  clearSourceIntent();
  emit(Event{{"event", ev::text("sharing")}, {"armed", ev::flag(false)}});

  std::unique_ptr<ActiveSession> stopped;
  {
    std::lock_guard lock(sessionMu_);
    stopped = std::move(session_);
    emit(Event{{"event", ev::text("session")}, {"state", ev::text("idle")}});
  }
  if (stopped) stopped->cancel->cancel();
  clipboardLocalChanged();
  cancelFileTransfers({});
  if (!stopped) return;
  if (stopped->closeConnection) stopped->closeConnection();
  (void)mouse_->StopSource();
  (void)mouse_->ReleaseAll();
  log("info", std::string(kLogSessionStopped) + std::string(reason), stopped->peerID);
}

}  // namespace vrel::engine
