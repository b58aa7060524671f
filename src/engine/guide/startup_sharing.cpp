// Start-up sharing: with "auto_share" on, the node resumes the last sharing the user started
// (driving the peer, asking the peer to drive this computer, or driving the group), retrying
// until it can, and keeps the user interface's "armed" indicator right meanwhile.
#include "engine/guide/startup_sharing.h"

#include "engine/engine.h"
#include "lanline/peer_text.h"

namespace vrel::engine {
namespace {

Event armed(bool on) { return Event{{"event", ev::text("sharing")}, {"armed", ev::flag(on)}}; }

}  // namespace

const Clock& Engine::startupClock() const {
  return config_.testStartupClock != nullptr ? *config_.testStartupClock : systemClock();
}

bool Engine::startupPause(const Context& ctx, Duration pause) const {
  const Clock& clock = startupClock();
  return waitFirst({&ctx}, Deadline::after(clock, pause), clock) != 0;
}

void Engine::beginStartupSharing() {
  const store::Configuration config = store_->Configuration();
  if (!config.AutoShare || !config.LastSharing) return;
  const store::SharingPlan plan = *config.LastSharing;
  std::optional<Context> ctx;
  {
    std::lock_guard lock(startupMu_);
    startupCancel_ = std::make_unique<CancelSource>(engineContext());
    ctx = startupCancel_->context();
    startupWaiting_ = true;
    Event event = armed(true);
    event.emplace("peer_id", ev::text(plan.PeerID));
    emit(event);
  }
  log("info", kLogStartupResume, plan.PeerID);
  safeGo("startup_sharing", [this, ctx = *ctx] {
    while (!tryStartupSharing(ctx)) {
      if (!startupPause(ctx, kStartupRetry)) return;
    }
  });
}

bool Engine::tryStartupSharing(const Context& ctx) {
  std::lock_guard lock(startupMu_);
  const bool done = startupAttemptLocked(ctx);
  if (done) clearStartupWaitingLocked();
  return done;
}

bool Engine::startupAttemptLocked(const Context& ctx) {
  if (ctx.done()) return true;
  const store::Configuration config = store_->Configuration();
  if (!config.AutoShare || !config.LastSharing) return true;
  const store::SharingPlan plan = *config.LastSharing;
  if (auto valid = validateSharingPlan(plan.Mode, plan.PeerID, plan.Edge); !valid) {
    log("warning", std::string(kLogStartupUnavailable) + valid.error().text(), plan.PeerID);
    return true;
  }
  {
    // A peer that connected first keeps its session.
    std::lock_guard session(sessionMu_);
    if (session_) return true;
  }

  if (plan.Mode == "group") {
    startupWaiting_ = false;
    const uint64_t generation = armGroup();
    safeGo("startup_group", [this, generation] { startGroupGeneration(generation); });
    return true;
  }
  if (plan.Mode == "local") {
    const std::optional<store::Pair> pair = store_->Pair(plan.PeerID);
    startupWaiting_ = false;
    const ScreenLayout layout = layoutFromConfiguration(config);
    const auto [generation, changed] = armSourceIntent(plan.PeerID, plan.Edge, layout);
    if (changed) {
      safeGo("startup_source", [this, generation, plan, name = pair ? pair->Name : std::string(), layout] {
        runSourceIntent(generation, plan.PeerID, name, plan.Edge, layout);
      });
    }
    return true;
  }
  // "remote": the peer must be on the network before it can be asked.
  if (!discovery_->Peer(store::lowerDeviceID(plan.PeerID))) return false;
  {
    std::lock_guard session(sessionMu_);
    selectedPeer_ = store::lowerDeviceID(plan.PeerID);
  }
  startupWaiting_ = false;
  safeGo("startup_remote", [this, ctx, plan] { resumeRemoteSharing(ctx, plan); });
  return true;
}

void Engine::resumeRemoteSharing(const Context& ctx, const store::SharingPlan& plan) {
  while (!ctx.done()) {
    {
      std::lock_guard session(sessionMu_);
      if (session_) break;
    }
    // The layout as the peer sees it: its edge is the opposite one, the scales swap.
    const ScreenLayout theirs = layoutFromConfiguration(store_->Configuration()).reversed();
    auto answer = sendRemoteSyncContext(ctx, plan.PeerID,
                                        command::Request{.Type = "start_source",
                                                         .Edge = std::string(oppositeEdge(plan.Edge)),
                                                         .ScreenOffset = theirs.offset,
                                                         .ScreenLocalScale = theirs.localScale,
                                                         .ScreenRemoteScale = theirs.remoteScale});
    if (ctx.done()) break;
    if (!answer) {
      if (!startupPause(ctx, kRemoteResumeRetry)) break;
      continue;
    }
    if (!answer->Accepted) {
      log("warning", std::string(kLogStartupRefused) + lanline::cleanPeerReason(answer->Reason), plan.PeerID);
    }
    break;
  }
  std::lock_guard lock(startupMu_);
  if (ctx.done()) return;
  std::lock_guard session(sessionMu_);
  if (!session_) emit(armed(false));
}

void Engine::clearStartupWaitingLocked() {
  if (!startupWaiting_) return;
  startupWaiting_ = false;
  bool sharing = false;
  {
    std::lock_guard lock(sessionMu_);
    sharing = session_ != nullptr;
  }
  if (!sharing) {
    std::lock_guard lock(sourceIntentMu_);
    sharing = sourceIntent_.enabled;
  }
  if (!sharing) {
    std::lock_guard lock(group_.mu);
    sharing = group_.wanted;
  }
  if (!sharing) emit(armed(false));
}

void Engine::cancelStartupSharing() {
  std::lock_guard lock(startupMu_);
  if (!startupCancel_) return;
  startupWaiting_ = true;
  clearStartupWaitingLocked();
  startupCancel_->cancel();
  startupCancel_.reset();
}

}  // namespace vrel::engine
