// The Unix sockets through which the stand-in's desktop is reached from other processes: the
// computer's control endpoint and the desktop host that programs attach to.
#pragma once

#include <optional>
#include <string>

#include "base/fd.h"
#include "base/result.h"

namespace vrel::win {

// Listens at `path` (replacing a socket an earlier process left there), reachable by this user
// only whatever the folder's mode. The path appears only once the socket takes connections.
Result<UniqueFd> listenForThisUser(const std::string& path);

// A connection to the socket at `path`.
Result<UniqueFd> connectLocal(const std::string& path);

// The next client of `listener`; nothing once `stop` is signalled. Running out of descriptors
// or memory pauses a moment and tries again rather than ending the endpoint.
std::optional<UniqueFd> acceptClient(int listener, const WakeFd& stop);

}  // namespace vrel::win
