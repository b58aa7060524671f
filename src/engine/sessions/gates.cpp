#include <algorithm>

#include "base/format.h"
#include "engine/engine.h"

namespace vrel::engine {

Result<std::shared_ptr<adapter::EventQueue>> Engine::startNativeSource(const Context& ctx, std::string_view edge) {
  std::lock_guard lock(nativeSourceMu_);
  // A start whose session ended while it waited for the lock must not capture anything.
  if (auto err = ctx.err()) return *err;
  return mouse_->StartSource(ctx, edge);
}

Result<void> Engine::waitInputWorkers(Duration timeout) {
  std::shared_ptr<Channel<bool>> idle;
  {
    std::lock_guard lock(sessionMu_);
    if (inputWorkers_.empty()) return ok();
    idle = inputIdle_;
  }
  if (waitFirst({idle.get()}, Deadline::after(systemClock(), timeout)) == 0) return ok();
  return Error::of(kTimedOut, "session tasks still running after " + formatDuration(timeout));
}

bool Engine::drivesGroupWith(std::string_view peerID) {
  std::lock_guard lock(group_.mu);
  return group_.running &&
         std::ranges::any_of(group_.layout, [&](const desktopgrid::Screen& s) { return s.ID == peerID; });
}

bool Engine::clipboardPermitted() {
  std::lock_guard lock(sessionMu_);
  return session_ != nullptr;
}

std::optional<Context> Engine::peerSessionContext(std::string_view peerID) {
  uint64_t id = 0;
  std::optional<Context> context;
  std::string sessionPeer;
  {
    std::lock_guard lock(sessionMu_);
    if (!session_) return std::nullopt;
    id = session_->id;
    context = session_->context;
    sessionPeer = session_->peerID;
  }
  // Ids compare exactly here: a peer id in another letter case is another peer.
  if (peerID != sessionPeer && !(sessionPeer == kGroupPeerID && drivesGroupWith(peerID))) return std::nullopt;
  {
    // The slot may have changed hands while the group lock was held instead.
    std::lock_guard lock(sessionMu_);
    if (!session_ || session_->id != id) return std::nullopt;
  }
  if (context->done()) return std::nullopt;
  return context;
}

}  // namespace vrel::engine
