// The network interfaces of this computer and their addresses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/address.h"

namespace vrel::net {

struct InterfaceAddress {
  IPAddress ip;
  int prefixLength = 0;

  // The subnet broadcast address of an IPv4 address (every host bit set); nullopt for IPv6.
  std::optional<IPAddress> broadcast() const;
};

struct Interface {
  std::string name;
  bool up = false;
  bool loopback = false;
  bool broadcast = false;
  // Only the addresses that come with a prefix.
  std::vector<InterfaceAddress> addresses;
};

// Every interface with its IPv4 and IPv6 addresses, in the system's order.
Result<std::vector<Interface>> interfaces();

}  // namespace vrel::net
