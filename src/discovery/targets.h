// Where announcements go: the broadcast address of every local IPv4 subnet.
#pragma once

#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/interfaces.h"

namespace vrel::discovery {

// The subnet broadcast addresses of the local IPv4 addresses on interfaces that are up,
// without duplicates, ordered by their text. Loopback is never a target: neither a loopback
// interface nor a loopback address on another interface.
std::vector<net::IPAddress> broadcastTargets(const std::vector<net::Interface>& interfaces);

// The same for this computer's interfaces as they are now.
Result<std::vector<net::IPAddress>> currentBroadcastTargets();

}  // namespace vrel::discovery
