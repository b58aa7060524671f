#include "engine/engine.h"

namespace vrel::engine {

Result<command::Response> Engine::sendRemoteSyncContext(const Context&, std::string_view, const command::Request&) {
  return Error("command channel requests are not part of this build");
}

void Engine::sendRemote(std::string_view peerID, const command::Request& request) {
  (void)sendRemoteSyncContext(engineContext(), peerID, request);
}

}  // namespace vrel::engine
