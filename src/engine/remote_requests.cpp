#include "engine/engine.h"

namespace vrel::engine {

Result<command::Response> Engine::sendRemoteSyncContext(const Context&, std::string_view, const command::Request&) {
  return Error("command channel requests are not part of this build");
}

void Engine::sendRemote(std::string_view peerID, const command::Request& request) {
  Context parent = Context::background();
  {
    std::lock_guard lock(runMu_);
    if (engineCtx_) parent = engineCtx_->context();
  }
  (void)sendRemoteSyncContext(parent, peerID, request);
}

}  // namespace vrel::engine
